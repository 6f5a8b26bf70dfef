#include "gui/SubmitWindow.h"

#include "core/webmaster/Credentials.h"
#include "core/webmaster/Sitemap.h"
#include "core/webmaster/SubmitRun.h"
#include "core/webmaster/WebAddress.h"
#include "gui/Runner.h"
#include "gui/SiteBox.h"
#include "gui/RunStop.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

namespace kaldrani::gui {

namespace {

// What a run brings back: the sitemaps read (when the box was empty) and the submission.
struct SubmitAnswer {
    bool readSitemaps = false;
    webmaster::SitemapRead sitemaps;
    bool submitted = false;
    webmaster::SubmitRunReport report;
    bool stopped = false;
};

std::string sitemapText(const webmaster::SitemapRead& read)
{
    std::string out = "站点地图：" + std::to_string(read.urls.size()) + " 个链接，读取 " + std::to_string(read.sitemaps.size())
                      + " 个文件";
    if (read.foreign > 0)
        out += "，" + std::to_string(read.foreign) + " 个其他站点的链接未提交";
    if (read.truncated)
        out += "，已达上限，其余未读";
    out += "\n";
    for (const std::string& p : read.problems)
        out += "  无法读取 " + p + "\n";
    return out;
}

} // namespace

SubmitWindow::SubmitWindow(Runner& runner, const records::DataFolder& folder, QWidget* parent)
    : ToolWindow(parent, TitleBar::Tool, QStringLiteral("链接提交"), {kClientWidth, kClientHeight})
    , m_runner(runner)
    , m_folder(folder)
{
    centreOnFirstShow();
    m_siteBox = addSiteBox(this);
    connect(m_siteBox, &QComboBox::currentTextChanged, this, [this] { showStoredCredentials(); });
    m_sitemapButton = new QPushButton(QStringLiteral("读取站点地图"), this);
    m_sitemapButton->setObjectName(QStringLiteral("sitemapButton"));
    m_sitemapButton->setGeometry(256, 8, 100, 25);
    onClicked(m_sitemapButton, &SubmitWindow::onSitemapClicked);

    auto* urlLabel = new QLabel(QStringLiteral("要提交的链接（每行一个；留空则读取站点地图）："), this);
    urlLabel->setGeometry(8, 40, 400, 18);
    m_urlBox = new QPlainTextEdit(this);
    m_urlBox->setObjectName(QStringLiteral("urlBox"));
    m_urlBox->setGeometry(8, 60, 544, 190);
    m_urlBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_newOnlyBox = new QCheckBox(QStringLiteral("只提交此前未提交过的链接"), this);
    m_newOnlyBox->setObjectName(QStringLiteral("newOnlyBox"));
    m_newOnlyBox->setGeometry(8, 256, 300, 20);
    m_newOnlyBox->setChecked(true);

    auto* tokenLabel = new QLabel(QStringLiteral("百度 token："), this);
    tokenLabel->setGeometry(8, 284, 96, 20);
    m_tokenEdit = new QLineEdit(this);
    m_tokenEdit->setObjectName(QStringLiteral("tokenEdit"));
    m_tokenEdit->setEchoMode(QLineEdit::Password);
    m_tokenEdit->setGeometry(104, 284, 200, 22);
    auto* keyLabel = new QLabel(QStringLiteral("IndexNow 密钥："), this);
    keyLabel->setGeometry(8, 312, 96, 20);
    m_keyEdit = new QLineEdit(this);
    m_keyEdit->setObjectName(QStringLiteral("keyEdit"));
    m_keyEdit->setEchoMode(QLineEdit::Password);
    m_keyEdit->setGeometry(104, 312, 200, 22);
    m_saveCredentialsButton = new QPushButton(QStringLiteral("保存到本机"), this);
    m_saveCredentialsButton->setObjectName(QStringLiteral("saveCredentialsButton"));
    m_saveCredentialsButton->setGeometry(312, 296, 90, 25);
    onClicked(m_saveCredentialsButton, &SubmitWindow::onSaveCredentialsClicked);
    m_storedLabel = new QLabel(this);
    m_storedLabel->setObjectName(QStringLiteral("storedLabel"));
    m_storedLabel->setGeometry(8, 338, 400, 18);

    m_submitButton = new QPushButton(QStringLiteral("提 交"), this);
    m_submitButton->setObjectName(QStringLiteral("submitButton"));
    m_submitButton->setGeometry(472, 296, 80, 25);
    m_submitButton->setDefault(true);
    onClicked(m_submitButton, &SubmitWindow::onSubmitClicked);
    m_stopButton = addStopButton(m_submitButton);
    onClicked(m_stopButton, &SubmitWindow::onStopClicked);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(8, 362, 544, 14);
    m_progressBar->setRange(0, 1);
    m_progressBar->setValue(0);
    m_resultBox = new QPlainTextEdit(this);
    m_resultBox->setObjectName(QStringLiteral("resultBox"));
    m_resultBox->setReadOnly(true);
    m_resultBox->setGeometry(8, 382, 544, 80);
}

SubmitWindow::~SubmitWindow() = default;

void SubmitWindow::showEvent(QShowEvent* event)
{
    ToolWindow::showEvent(event);
    if (!event->spontaneous())
        runHandler([this] { reloadSiteList(); }, this);
}

void SubmitWindow::reloadSiteList()
{
    fillSiteBox(*m_siteBox, m_folder);
    showStoredCredentials();
}

void SubmitWindow::showSite(const std::string& site)
{
    m_siteBox->setEditText(fromUtf8(site));
}

void SubmitWindow::showStoredCredentials()
{
    const std::string site = m_siteBox->currentText().trimmed().toStdString();
    if (site.empty()) {
        m_storedLabel->clear();
        return;
    }
    try {
        const webmaster::SiteCredentials stored = webmaster::loadCredentials(site);
        QStringList names;
        if (!stored.baiduToken.empty())
            names << QStringLiteral("百度 token");
        if (!stored.indexNowKey.empty())
            names << QStringLiteral("IndexNow 密钥");
        m_storedLabel->setText(names.isEmpty() ? QStringLiteral("本机未保存此站点的密钥")
                                               : QStringLiteral("已保存：") + names.join(QStringLiteral("、"))
                                                     + QStringLiteral("（留空即使用）"));
    } catch (const webmaster::CredentialsError& e) {
        m_storedLabel->setText(fromUtf8(e.what()));
    }
}

void SubmitWindow::onSaveCredentialsClicked()
{
    const std::string site = m_siteBox->currentText().trimmed().toStdString();
    if (site.empty())
        return;
    try {
        webmaster::SiteCredentials stored = webmaster::loadCredentials(site);
        if (!m_tokenEdit->text().trimmed().isEmpty())
            stored.baiduToken = m_tokenEdit->text().trimmed().toStdString();
        if (!m_keyEdit->text().trimmed().isEmpty())
            stored.indexNowKey = m_keyEdit->text().trimmed().toStdString();
        webmaster::saveCredentials(site, stored);
        m_tokenEdit->clear();
        m_keyEdit->clear();
    } catch (const webmaster::CredentialsError& e) {
        m_resultBox->setPlainText(fromUtf8(e.what()));
    }
    showStoredCredentials();
}

void SubmitWindow::setRunning(bool running)
{
    m_submitButton->setEnabled(!running);
    m_sitemapButton->setEnabled(!running);
    m_siteBox->setEnabled(!running);
    m_stopButton->setVisible(running);
    if (running)
        m_stopButton->raise();
    if (!running)
        m_progressBar->setRange(0, 1);
}

void SubmitWindow::closeEvent(QCloseEvent* event)
{
    onStopClicked();
    ToolWindow::closeEvent(event);
}

void SubmitWindow::onStopClicked()
{
    if (m_stop)
        m_stop->stop();
}

void SubmitWindow::showProgress(const webmaster::SubmitProgress& progress)
{
    m_progressBar->setRange(0, static_cast<int>(std::max<std::size_t>(1, progress.total)));
    m_progressBar->setValue(static_cast<int>(progress.done));
    m_resultBox->setPlainText(QStringLiteral("正在提交：") + fromUtf8(progress.doing));
}

void SubmitWindow::onSitemapClicked()
{
    const std::string site = m_siteBox->currentText().trimmed().toStdString();
    if (site.empty())
        return;
    m_resultBox->setPlainText(QStringLiteral("正在读取站点地图…"));
    m_progressBar->setRange(0, 0);
    m_stop = std::make_shared<RunStop>();
    setRunning(true);
    m_runner.runThen<webmaster::SitemapRead>(
        this,
        [stop = m_stop, site] {
            const RunStop::Bound bound(*stop);
            return webmaster::readSiteSitemaps(site);
        },
        [this](webmaster::SitemapRead read) {
            setRunning(false);
            QStringList lines;
            for (const std::string& u : read.urls)
                lines << fromUtf8(u);
            m_urlBox->setPlainText(lines.join(QLatin1Char('\n')));
            m_resultBox->setPlainText(fromUtf8(sitemapText(read)));
        });
}

void SubmitWindow::onSubmitClicked()
{
    const std::string site = m_siteBox->currentText().trimmed().toStdString();
    if (webmaster::siteHost(site).empty()) {
        m_resultBox->setPlainText(QStringLiteral("请先填写站点"));
        return;
    }
    webmaster::SubmitOptions options;
    try {
        options.credentials = webmaster::loadCredentials(site);
    } catch (const webmaster::CredentialsError& e) {
        m_resultBox->setPlainText(fromUtf8(e.what()));
        return;
    }
    if (!m_tokenEdit->text().trimmed().isEmpty())
        options.credentials.baiduToken = m_tokenEdit->text().trimmed().toStdString();
    if (!m_keyEdit->text().trimmed().isEmpty())
        options.credentials.indexNowKey = m_keyEdit->text().trimmed().toStdString();
    if (options.credentials.baiduToken.empty() && options.credentials.indexNowKey.empty()) {
        m_resultBox->setPlainText(QStringLiteral("请填写百度 token 或 IndexNow 密钥"));
        return;
    }
    const std::string own = webmaster::siteKey(webmaster::siteHost(site));
    std::vector<std::string> urls;
    std::string passedOver;
    for (const QString& line : m_urlBox->toPlainText().split(QLatin1Char('\n'))) {
        const std::string text = line.trimmed().toStdString();
        if (text.empty())
            continue;
        const std::optional<webmaster::WebUrl> url = webmaster::parseWebUrl(text);
        if (url && webmaster::siteKey(url->host) == own)
            urls.push_back(url->text());
        else
            passedOver += "不是本站链接，未提交：" + text + "\n";
    }
    m_resultBox->setPlainText(urls.empty() ? QStringLiteral("正在读取站点地图…") : QStringLiteral("正在提交…"));
    m_progressBar->setRange(0, 0);
    m_stop = std::make_shared<RunStop>();
    setRunning(true);
    const QPointer<SubmitWindow> self(this);
    Runner* runner = &m_runner;
    const bool onlyNew = m_newOnlyBox->isChecked();
    options.progress = [runner, self](const webmaster::SubmitProgress& p) {
        runner->onWindow([&] {
            if (self)
                self->showProgress(p);
        });
    };
    m_runner.runThen<SubmitAnswer>(
        this,
        [stop = m_stop, folder = m_folder, site, urls, onlyNew, options] {
            const RunStop::Bound bound(*stop);
            SubmitAnswer answer;
            std::vector<std::string> list = urls;
            if (list.empty()) {
                answer.readSitemaps = true;
                answer.sitemaps = webmaster::readSiteSitemaps(site);
                list = answer.sitemaps.urls;
            }
            if (net::stopRequested()) {
                answer.stopped = true;
                return answer;
            }
            if (!list.empty()) {
                answer.submitted = true;
                answer.report = webmaster::runSubmission(folder, site, list, onlyNew, options);
            }
            answer.stopped = net::stopRequested();
            return answer;
        },
        [this, passedOver](SubmitAnswer answer) {
            setRunning(false);
            std::string text = passedOver;
            if (answer.readSitemaps)
                text += sitemapText(answer.sitemaps);
            if (answer.submitted)
                text += webmaster::submitText(answer.report);
            else if (!answer.stopped)
                text += "没有可提交的链接\n";
            if (answer.stopped)
                text += "已停止\n";
            m_resultBox->setPlainText(fromUtf8(text));
            m_progressBar->setValue(1);
        });
}

} // namespace kaldrani::gui
