#include "gui/HealthWindow.h"

#include "core/records/FileError.h"
#include "gui/ErrorBox.h"
#include "gui/FailureMarks.h"
#include "gui/Runner.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include <algorithm>
#include <optional>

namespace kaldrani::gui {

namespace {

using Check = kaldrani::lookups::HealthCheck;

const char* const kHeadings[] = {"网站", "域名到期", "剩余天数", "证书到期", "剩余天数", "证书", "解析"};
constexpr int kWidths[] = {150, 90, 64, 90, 64, 60, 60};
static_assert(std::size(kHeadings) == HealthWindow::ColumnCount && std::size(kWidths) == HealthWindow::ColumnCount);

QTableWidgetItem* cell(QTableWidget* grid, int row, int column)
{
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(row, column, item);
    }
    return item;
}

void setCell(QTableWidget* grid, int row, int column, const QString& text, const QString& tip = {})
{
    QTableWidgetItem* item = cell(grid, row, column);
    item->setText(text);
    item->setToolTip(tip);
    item->setData(Qt::ForegroundRole, QVariant());
    item->setData(Qt::BackgroundRole, QVariant());
}

// What a check that could not be made says, as the core words it.
QString whyFailed(const Check& check)
{
    return check.detail.empty() ? QStringLiteral("查询失败") : fromUtf8(check.detail);
}

void markFailed(QTableWidgetItem* item)
{
    item->setForeground(kFailureText);
    item->setBackground(kFailureBackground);
}

void markWarning(QTableWidgetItem* item)
{
    item->setForeground(kBlockedText);
    item->setBackground(kBlockedBackground);
}

} // namespace

HealthWindow::HealthWindow(Runner& runner, const kaldrani::records::DataFolder& folder, QWidget* parent)
    : ToolWindow(parent, TitleBar::Tool, QStringLiteral("网站健康"), {kClientWidth, kClientHeight})
    , m_runner(runner)
    , m_folder(folder)
{
    m_checkButton = new QPushButton(QStringLiteral("开始检查"), this);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    m_checkButton->setGeometry(8, 8, 75, 25);
    m_checkButton->setDefault(true);
    onClicked(m_checkButton, &HealthWindow::onCheckClicked);
    setReturnButton(m_checkButton);
    m_stopButton = addStopButton(m_checkButton);

    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setGeometry(92, 8, kClientWidth - 100, 25);
    m_statusLabel->setTextFormat(Qt::PlainText);

    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("healthGrid"));
    m_grid->setGeometry(8, 40, kClientWidth - 16, kClientHeight - 70);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setWordWrap(false);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c < ColumnCount; ++c) {
        m_grid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromUtf8(kHeadings[c])));
        m_grid->setColumnWidth(c, kWidths[c]);
    }
    m_grid->horizontalHeader()->setStretchLastSection(true);

    auto* legend = new QLabel(QStringLiteral("域名 %1 天内、证书 %2 天内到期标为橙色；已过期或检查失败标为红色。")
                                  .arg(m_thresholds.domainDays)
                                  .arg(m_thresholds.certificateDays),
                              this);
    legend->setObjectName(QStringLiteral("legendLabel"));
    legend->setGeometry(8, kClientHeight - 26, kClientWidth - 16, 20);

    centreOnFirstShow();
}

void HealthWindow::showEvent(QShowEvent* event)
{
    ToolWindow::showEvent(event);
    // A window brought back from the minimised state is not shown anew; a run keeps its rows.
    if (!event->spontaneous() && !m_running)
        runHandler([this] { loadSites(); }, this);
}

void HealthWindow::loadSites()
{
    m_sites.clear();
    m_grid->setRowCount(0);
    if (kaldrani::records::siteListExists(m_folder))
        for (const std::string& site : kaldrani::records::loadSiteList(m_folder))
            if (!site.empty() && std::find(m_sites.begin(), m_sites.end(), site) == m_sites.end())
                m_sites.push_back(site);
    m_grid->setRowCount(static_cast<int>(m_sites.size()));
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        setCell(m_grid, row, Site, fromUtf8(m_sites[static_cast<std::size_t>(row)]));
        for (int c = Site + 1; c < ColumnCount; ++c)
            setCell(m_grid, row, c, {});
    }
    m_checkButton->setEnabled(!m_sites.empty());
    m_statusLabel->setText(m_sites.empty() ? QStringLiteral("站点列表中没有网站：请先在“管理站点”中添加。")
                                           : QStringLiteral("共 %1 个网站").arg(m_sites.size()));
}

void HealthWindow::onCheckClicked()
{
    loadSites();
    if (m_sites.empty())
        return;
    m_running = true;
    m_checkButton->setEnabled(false);
    m_runner.runThen(
        {this, InputDuringRun::Handled, m_stopButton},
        [this, sites = m_sites] {
            const std::int64_t today = kaldrani::lookups::today();
            int checked = 0;
            for (std::size_t i = 0; i < sites.size() && !net::stopRequested(); ++i) {
                const int row = static_cast<int>(i);
                showChecking(row);
                const std::vector<Check> checks = kaldrani::lookups::checkSite(sites[i], today);
                // A stop mid-site leaves that row without a half-made answer.
                if (net::stopRequested())
                    break;
                showChecks(row, checks);
                ++checked;
            }
            return checked;
        },
        [this](std::optional<int> checked) { runEnded(checked); });
}

void HealthWindow::showChecking(int row)
{
    m_runner.onWindow([&] {
        m_statusLabel->setText(QStringLiteral("正在检查 %1（%2/%3）……")
                                   .arg(m_grid->item(row, Site)->text())
                                   .arg(row + 1)
                                   .arg(m_grid->rowCount()));
        for (int c = Site + 1; c < ColumnCount; ++c)
            setCell(m_grid, row, c, c == DomainExpiry ? QStringLiteral("正在检查……") : QString());
        m_grid->scrollToItem(m_grid->item(row, Site));
    });
}

void HealthWindow::showChecks(int row, const std::vector<Check>& checks)
{
    m_runner.onWindow([&] {
        for (const Check& c : checks) {
            switch (c.kind) {
            case Check::Kind::DomainExpiry:
            case Check::Kind::CertificateExpiry: {
                const bool domain = c.kind == Check::Kind::DomainExpiry;
                const int dayColumn = domain ? DomainExpiry : CertificateExpiry;
                const int leftColumn = domain ? DomainDays : CertificateDays;
                if (!c.daysLeft) {
                    setCell(m_grid, row, dayColumn, whyFailed(c), whyFailed(c));
                    markFailed(cell(m_grid, row, dayColumn));
                    setCell(m_grid, row, leftColumn, {});
                    break;
                }
                const int limit = domain ? m_thresholds.domainDays : m_thresholds.certificateDays;
                setCell(m_grid, row, dayColumn, fromUtf8(c.value), fromUtf8(c.detail));
                setCell(m_grid, row, leftColumn, QString::number(*c.daysLeft));
                QTableWidgetItem* left = cell(m_grid, row, leftColumn);
                left->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (*c.daysLeft < 0) {
                    left->setToolTip(QStringLiteral("已过期"));
                    markFailed(left);
                } else if (*c.daysLeft <= limit) {
                    left->setToolTip(QStringLiteral("%1 天内到期").arg(limit));
                    markWarning(left);
                } else {
                    left->setForeground(kEnoughDays);
                }
                break;
            }
            case Check::Kind::Certificate:
                setCell(m_grid, row, Certificate, c.ok ? QStringLiteral("有效") : QStringLiteral("无效"),
                        c.ok ? QStringLiteral("签发者：") + fromUtf8(c.detail) : whyFailed(c));
                if (!c.ok)
                    markFailed(cell(m_grid, row, Certificate));
                break;
            case Check::Kind::Resolves:
                setCell(m_grid, row, Resolves, c.ok ? QStringLiteral("正常") : QStringLiteral("失败"),
                        c.ok ? fromUtf8(c.detail) : whyFailed(c));
                if (!c.ok)
                    markFailed(cell(m_grid, row, Resolves));
                break;
            }
        }
    });
}

void HealthWindow::runEnded(std::optional<int> checked)
{
    m_running = false;
    m_checkButton->setEnabled(true);
    const int total = m_grid->rowCount();
    if (!checked) {
        m_statusLabel->setText(QStringLiteral("已停止"));
        return;
    }
    m_statusLabel->setText(*checked == total ? QStringLiteral("检查完成：%1 个网站").arg(total)
                                             : QStringLiteral("已停止：检查了 %1 个网站，共 %2 个").arg(*checked).arg(total));
}

} // namespace kaldrani::gui
