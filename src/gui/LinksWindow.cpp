#include "gui/LinksWindow.h"

#include "core/webmaster/PartnerRecords.h"
#include "gui/Runner.h"
#include "gui/SiteBox.h"
#include "gui/RunStop.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

namespace kaldrani::gui {

namespace {

using webmaster::Verdict;

enum Column { Partner, VerdictColumn, Rel, Anchor, Status, Outbound, Detail, ColumnCount };

QColor verdictColour(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Linked: return {0, 128, 0};
    case Verdict::Nofollow: return {200, 110, 0};
    case Verdict::Missing: return {200, 0, 0};
    case Verdict::Unreachable:
    case Verdict::Blocked: return {110, 110, 110};
    }
    return {};
}

std::vector<std::string> boxLines(const QPlainTextEdit& box)
{
    std::vector<std::string> out;
    for (const QString& line : box.toPlainText().split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty() && !entry.startsWith(QLatin1Char('#')))
            out.push_back(entry.toStdString());
    }
    return out;
}

} // namespace

LinksWindow::LinksWindow(Runner& runner, const records::DataFolder& folder, std::function<void(const std::string&)> openSubmit,
                         QWidget* parent)
    : ToolWindow(parent, TitleBar::Tool, QStringLiteral("友情链接"), {kClientWidth, kClientHeight})
    , m_runner(runner)
    , m_folder(folder)
    , m_openSubmit(std::move(openSubmit))
{
    centreOnFirstShow();
    m_siteBox = addSiteBox(this);
    // A site picked anew shows its list; the same site again (the box also says so when it
    // loses the focus) keeps what is being edited.
    connect(m_siteBox, &QComboBox::textActivated, this, [this] {
        if (m_siteBox->currentText().trimmed().toStdString() != m_listSite)
            runHandler([this] { loadPartnerList(); }, this);
    });

    m_checkButton = new QPushButton(QStringLiteral("检 测"), this);
    m_checkButton->setObjectName(QStringLiteral("checkButton"));
    m_checkButton->setGeometry(256, 8, 64, 25);
    m_checkButton->setDefault(true);
    onClicked(m_checkButton, &LinksWindow::onCheckClicked);
    setReturnButton(m_checkButton);
    m_stopButton = addStopButton(m_checkButton);
    onClicked(m_stopButton, &LinksWindow::onStopClicked);
    m_submitButton = new QPushButton(QStringLiteral("链接提交…"), this);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    m_submitButton->setGeometry(328, 8, 88, 25);
    onClicked(m_submitButton, &LinksWindow::onSubmitClicked);

    auto* listLabel = new QLabel(QStringLiteral("伙伴列表（每行一个；空则取首页链接）："), this);
    listLabel->setGeometry(8, 40, 220, 18);
    m_partnerBox = new QPlainTextEdit(this);
    m_partnerBox->setObjectName(QStringLiteral("partnerBox"));
    m_partnerBox->setGeometry(8, 60, 200, 300);
    m_partnerBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_partnerBox->setPlaceholderText(QStringLiteral("partner.cn\nhttps://www.example.com/links.html"));
    m_saveListButton = new QPushButton(QStringLiteral("保存列表"), this);
    m_saveListButton->setObjectName(QStringLiteral("saveListButton"));
    m_saveListButton->setGeometry(8, 366, 80, 25);
    onClicked(m_saveListButton, &LinksWindow::onSaveListClicked);

    m_resultTable = new QTableWidget(0, ColumnCount, this);
    m_resultTable->setObjectName(QStringLiteral("resultTable"));
    m_resultTable->setGeometry(216, 40, 456, 351);
    m_resultTable->setHorizontalHeaderLabels(
        {QStringLiteral("伙伴"), QStringLiteral("结论"), QStringLiteral("rel"), QStringLiteral("锚文本"),
         QStringLiteral("状态"), QStringLiteral("出站"), QStringLiteral("说明")});
    m_resultTable->verticalHeader()->hide();
    m_resultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultTable->horizontalHeader()->setStretchLastSection(true);
    m_resultTable->setWordWrap(false);
    m_resultTable->verticalHeader()->setDefaultSectionSize(20);
    for (const auto& [column, width] : {std::pair{Partner, 136}, {VerdictColumn, 126}, {Rel, 56}, {Anchor, 70},
                                        {Status, 34}, {Outbound, 34}})
        m_resultTable->setColumnWidth(column, width);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(8, 398, 664, 14);
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setGeometry(8, 416, 664, 20);
    m_siteBox->setFocus();
}

LinksWindow::~LinksWindow() = default;

void LinksWindow::showEvent(QShowEvent* event)
{
    ToolWindow::showEvent(event);
    if (!event->spontaneous())
        runHandler([this] { reloadSiteList(); }, this);
}

void LinksWindow::reloadSiteList()
{
    fillSiteBox(*m_siteBox, m_folder);
    if (m_siteBox->currentText().trimmed().toStdString() != m_listSite)
        loadPartnerList();
}

void LinksWindow::showSite(const std::string& site)
{
    m_siteBox->setEditText(fromUtf8(site));
    runHandler([this] { loadPartnerList(); }, this);
}

void LinksWindow::loadPartnerList()
{
    m_listSite = m_siteBox->currentText().trimmed().toStdString();
    m_partnerBox->clear();
    if (m_listSite.empty())
        return;
    QStringList lines;
    for (const std::string& p : webmaster::loadPartnerList(m_folder, m_listSite))
        lines << fromUtf8(p);
    m_partnerBox->setPlainText(lines.join(QLatin1Char('\n')));
}

void LinksWindow::onSaveListClicked()
{
    const std::string site = m_siteBox->currentText().trimmed().toStdString();
    if (site.empty()) {
        m_statusLabel->setText(QStringLiteral("请先填写站点"));
        return;
    }
    webmaster::savePartnerList(m_folder, site, boxLines(*m_partnerBox));
    m_listSite = site;
    m_statusLabel->setText(QStringLiteral("已保存 %1 的伙伴列表").arg(fromUtf8(site)));
}

void LinksWindow::onSubmitClicked()
{
    if (m_openSubmit)
        m_openSubmit(m_siteBox->currentText().trimmed().toStdString());
}

void LinksWindow::setRunning(bool running)
{
    m_checkButton->setEnabled(!running);
    m_siteBox->setEnabled(!running);
    m_partnerBox->setReadOnly(running);
    m_saveListButton->setEnabled(!running);
    m_stopButton->setVisible(running);
    if (running)
        m_stopButton->raise();
}

void LinksWindow::onCheckClicked()
{
    const std::string site = m_siteBox->currentText().trimmed().toStdString();
    if (site.empty()) {
        m_statusLabel->setText(QStringLiteral("请先填写站点"));
        return;
    }
    std::vector<std::string> partners = boxLines(*m_partnerBox);
    m_resultTable->setRowCount(0);
    m_progressBar->setRange(0, 0);
    m_statusLabel->setText(partners.empty() ? QStringLiteral("正在读取首页…") : QStringLiteral("正在检测…"));
    m_stop = std::make_shared<RunStop>();
    setRunning(true);
    const QPointer<LinksWindow> self(this);
    Runner* runner = &m_runner;
    m_runner.runThen<webmaster::LinkCheckReport>(
        this,
        [runner, self, stop = m_stop, site, partners = std::move(partners)] {
            const RunStop::Bound bound(*stop);
            webmaster::LinkCheckOptions options;
            options.partners = partners;
            options.progress = [runner, self](const webmaster::LinkCheckProgress& p) {
                runner->onWindow([&] {
                    if (self)
                        self->showProgress(p);
                });
            };
            options.checked = [runner, self](const webmaster::PartnerResult& r) {
                runner->onWindow([&] {
                    if (self)
                        self->addResult(r);
                });
            };
            return webmaster::checkPartnerLinks(site, options);
        },
        [this](webmaster::LinkCheckReport report) { finish(report); });
}

void LinksWindow::closeEvent(QCloseEvent* event)
{
    onStopClicked();
    ToolWindow::closeEvent(event);
}

void LinksWindow::onStopClicked()
{
    if (m_stop)
        m_stop->stop();
}

void LinksWindow::showProgress(const webmaster::LinkCheckProgress& progress)
{
    if (progress.total > 0) {
        m_progressBar->setRange(0, static_cast<int>(progress.total));
        m_progressBar->setValue(static_cast<int>(progress.done));
    }
    if (!progress.asking.empty())
        m_statusLabel->setText(QStringLiteral("%1/%2 正在读取 %3")
                                   .arg(progress.done + (progress.total > 0 ? 1 : 0))
                                   .arg(progress.total)
                                   .arg(fromUtf8(progress.asking)));
}

void LinksWindow::addResult(const webmaster::PartnerResult& r)
{
    const int row = m_resultTable->rowCount();
    m_resultTable->insertRow(row);
    std::string rel;
    for (const std::string& t : r.rel)
        rel += (rel.empty() ? "" : " ") + t;
    std::string detail = r.reason;
    if (r.robotsNofollow)
        detail = "页面 " + r.robotsSource + " 为 nofollow";
    if (!r.finalUrl.empty())
        detail += (detail.empty() ? "" : "；") + std::string("跳转至 ") + r.finalUrl;
    const bool reached = r.verdict != Verdict::Unreachable && r.verdict != Verdict::Blocked;
    const QString cells[ColumnCount] = {fromUtf8(r.partner),
                                        fromUtf8(webmaster::verdictText(r.verdict)),
                                        fromUtf8(rel),
                                        fromUtf8(r.anchor),
                                        r.status > 0 ? QString::number(r.status) : QString(),
                                        reached ? QString::number(r.outbound) : QString(),
                                        fromUtf8(detail)};
    for (int c = 0; c < ColumnCount; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        item->setToolTip(cells[c]);
        if (c == VerdictColumn)
            item->setForeground(verdictColour(r.verdict));
        m_resultTable->setItem(row, c, item);
    }
}

void LinksWindow::finish(const webmaster::LinkCheckReport& report)
{
    setRunning(false);
    m_progressBar->setRange(0, std::max<int>(1, static_cast<int>(report.partners.size())));
    m_progressBar->setValue(static_cast<int>(report.partners.size()));
    if (report.stopped) {
        m_statusLabel->setText(QStringLiteral("已停止：检测了 %1 个伙伴").arg(report.partners.size()));
        return;
    }
    if (!report.homeFailure.empty()) {
        m_statusLabel->setText(QStringLiteral("无法读取首页：") + fromUtf8(report.homeFailure));
        return;
    }
    int counts[5] = {};
    for (const webmaster::PartnerResult& p : report.partners)
        ++counts[static_cast<int>(p.verdict)];
    m_statusLabel->setText(QStringLiteral("检测完成：%1 个伙伴，有反链 %2，不传递权重 %3，无反链 %4，无法访问 %5，被拦截 %6")
                               .arg(report.partners.size())
                               .arg(counts[0])
                               .arg(counts[1])
                               .arg(counts[2])
                               .arg(counts[3])
                               .arg(counts[4]));
}

} // namespace kaldrani::gui
