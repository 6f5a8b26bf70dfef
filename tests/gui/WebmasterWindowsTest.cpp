// The friend-link and submission windows against the stand-in's partner pages, sitemaps and
// push addresses: results as they come, progress, Stop, and the ways to reach them.
#include "Controls.h"
#include "SilentHost.h"
#include "StandinServer.h"
#include "StandinTls.h"
#include "TempFolder.h"
#include "WebmasterPages.h"
#include "core/net/ConnectTo.h"
#include "core/net/Tls.h"
#include "core/records/DataFolder.h"
#include "core/webmaster/Credentials.h"
#include "core/webmaster/PartnerRecords.h"
#include "gui/AppWindows.h"
#include "gui/ErrorBox.h"
#include "gui/LinksWindow.h"
#include "gui/Runner.h"
#include "gui/SiteListWindow.h"
#include "gui/SubmitWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using namespace kaldrani;
using namespace kaldrani::gui;

namespace {

class WebmasterWindows : public ::testing::Test {
protected:
    WebmasterWindows() : m_server({.authority = &m_authority}), m_folder(m_temp.path() / "data")
    {
        m_authority.writeCertificate(m_temp.path() / "ca.pem");
        net::addTrustAnchorFile((m_temp.path() / "ca.pem").string());
        ::setenv("XDG_CONFIG_HOME", (m_temp.path() / "config").c_str(), 1);
        net::clearConnectToRules();
        net::addConnectToRules({{"silent.cn", "", "127.0.0.1", std::to_string(m_silent.port())},
                                {"", "443", "127.0.0.1", std::to_string(m_server.tlsPort())},
                                {"", "", "127.0.0.1", std::to_string(m_server.port())}});
        records::EnsureDataFolder(m_folder);
        records::saveSiteList(m_folder, "example.com\r\nkaldrani-demo.cn\r\n");
        setApplicationErrorSink([this](const QString& message) { m_errors.append(message); });
    }
    ~WebmasterWindows() override
    {
        m_runner.stop();
        setApplicationErrorSink({});
        net::clearConnectToRules();
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(" | ").toStdString();
    }

    kaldrani::testing::TempFolder m_temp;
    standin::StandinAuthority m_authority;
    standin::StandinServer m_server;
    kaldrani::testing::SilentHost m_silent;
    records::DataFolder m_folder;
    gui::Runner m_runner;
    QStringList m_errors;
};

TEST_F(WebmasterWindows, LinksWindowShowsEachPartnerAsItIsChecked)
{
    std::string submitAskedFor;
    LinksWindow w(m_runner, m_folder, [&](const std::string& site) { submitAskedFor = site; });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    auto* status = control<QLabel>(w, "statusLabel");
    control<QComboBox>(w, "siteBox")->setEditText(QStringLiteral("kaldrani-demo.cn"));
    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(control<QPushButton>(w, "checkButton"), Qt::LeftButton);
    // Back in the event loop at once, the run going on with its Stop shown.
    EXPECT_LT(clicked.elapsed(), 1000);
    EXPECT_FALSE(control<QPushButton>(w, "checkButton")->isEnabled());
    EXPECT_TRUE(control<QAbstractButton>(w, "stopButton")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("检测完成")), 30000);
    EXPECT_EQ(status->text(), QStringLiteral("检测完成：13 个伙伴，有反链 4，不传递权重 4，无反链 1，无法访问 3，被拦截 1"));
    auto* table = control<QTableWidget>(w, "resultTable");
    ASSERT_EQ(table->rowCount(), 13);
    struct Row {
        int row;
        const char* partner;
        const char* verdict;
    };
    const Row rows[] = {{0, "https://partner-linked.cn/", "有反链"},
                        {3, "https://partner-nofollow.cn/", "有反链（不传递权重）"},
                        {7, "https://partner-missing.cn/", "无反链"},
                        {9, "https://partner-blocked.cn/", "被拦截"},
                        {12, "https://partner-huge.cn/", "无法访问"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.partner);
        EXPECT_EQ(table->item(r.row, 0)->text(), QString::fromUtf8(r.partner));
        EXPECT_EQ(table->item(r.row, 1)->text(), QString::fromUtf8(r.verdict));
    }
    auto* progress = control<QProgressBar>(w, "progressBar");
    EXPECT_EQ(progress->value(), progress->maximum());
    EXPECT_FALSE(control<QAbstractButton>(w, "stopButton")->isVisible());
    EXPECT_TRUE(w.grab().save(QStringLiteral(KALDRANI_PICTURE_DIR "/links-window.png")));

    QTest::mouseClick(control<QPushButton>(w, "submitButton"), Qt::LeftButton);
    EXPECT_EQ(submitAskedFor, "kaldrani-demo.cn");
}

TEST_F(WebmasterWindows, TheKeptListIsEditedInTheWindowAndStopEndsACheck)
{
    LinksWindow w(m_runner, m_folder, {});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.showSite("kaldrani-demo.cn");
    control<QPlainTextEdit>(w, "partnerBox")->setPlainText(QStringLiteral("partner-www.cn\n\nsilent.cn\n"));
    QTest::mouseClick(control<QPushButton>(w, "saveListButton"), Qt::LeftButton);
    EXPECT_EQ(webmaster::loadPartnerList(m_folder, "kaldrani-demo.cn"), (std::vector<std::string>{"partner-www.cn", "silent.cn"}));

    QTest::mouseClick(control<QPushButton>(w, "checkButton"), Qt::LeftButton);
    auto* table = control<QTableWidget>(w, "resultTable");
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 10000);
    // The silent partner's connect would wait 10 s; a Stop ends it now.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QElapsedTimer stopped;
    stopped.start();
    QTest::mouseClick(control<QAbstractButton>(w, "stopButton"), Qt::LeftButton);
    auto* status = control<QLabel>(w, "statusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("已停止")), 5000);
    EXPECT_LT(stopped.elapsed(), 3000);
    EXPECT_TRUE(control<QPushButton>(w, "checkButton")->isEnabled());

    // Closing the window during a check ends the check too.
    QTest::mouseClick(control<QPushButton>(w, "checkButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 1, 10000);
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    stopped.restart();
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(QStringLiteral("已停止")), 5000);
    EXPECT_LT(stopped.elapsed(), 3000);
    w.show();

    // Another site shows its own list.
    control<QComboBox>(w, "siteBox")->setEditText(QStringLiteral("example.com"));
    w.showSite("example.com");
    EXPECT_TRUE(control<QPlainTextEdit>(w, "partnerBox")->toPlainText().isEmpty());
}

TEST_F(WebmasterWindows, SubmitWindowSendsTheSitemapAndKeepsTheSecretsHidden)
{
    SubmitWindow w(m_runner, m_folder);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.showSite("kaldrani-demo.cn");
    auto* stored = control<QLabel>(w, "storedLabel");
    EXPECT_EQ(stored->text(), QStringLiteral("本机未保存此站点的密钥"));
    control<QLineEdit>(w, "tokenEdit")->setText(QString::fromUtf8(standin::kDemoBaiduToken.data()));
    control<QLineEdit>(w, "keyEdit")->setText(QString::fromUtf8(standin::kDemoIndexNowKey.data()));
    EXPECT_EQ(control<QLineEdit>(w, "tokenEdit")->echoMode(), QLineEdit::Password);
    QTest::mouseClick(control<QPushButton>(w, "saveCredentialsButton"), Qt::LeftButton);
    EXPECT_TRUE(control<QLineEdit>(w, "tokenEdit")->text().isEmpty());
    EXPECT_EQ(stored->text(), QStringLiteral("已保存：百度 token、IndexNow 密钥（留空即使用）"));
    struct stat st {};
    ASSERT_EQ(::stat(webmaster::credentialsPath("kaldrani-demo.cn").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    QTest::mouseClick(control<QPushButton>(w, "submitButton"), Qt::LeftButton);
    EXPECT_TRUE(control<QAbstractButton>(w, "stopButton")->isVisible());
    auto* result = control<QPlainTextEdit>(w, "resultBox");
    QTRY_VERIFY_WITH_TIMEOUT(result->toPlainText().contains(QStringLiteral("IndexNow kaldrani-demo.cn")), 30000);
    EXPECT_EQ(result->toPlainText(),
              QStringLiteral("站点地图：7 个链接，读取 3 个文件，1 个其他站点的链接未提交\n"
                             "  无法读取 https://kaldrani-demo.cn/sitemap-broken.xml: XML: not a well-formed XML document\n"
                             "  无法读取 https://kaldrani-demo.cn/sitemap-nested.xml: 索引嵌套过深，未读取\n"
                             "百度普通收录 kaldrani-demo.cn：成功推送 7 条，今日剩余 93 条\n"
                             "IndexNow kaldrani-demo.cn：已收到，密钥待验证（HTTP 202）\n"));
    EXPECT_FALSE(result->toPlainText().contains(QString::fromUtf8(standin::kDemoIndexNowKey.data())));
    EXPECT_TRUE(w.grab().save(QStringLiteral(KALDRANI_PICTURE_DIR "/submit-window.png")));

    // Only what is new goes next time; the box's addresses of another site are passed over.
    control<QPlainTextEdit>(w, "urlBox")->setPlainText(
        QStringLiteral("https://kaldrani-demo.cn/posts/1.html\nhttps://kaldrani-demo.cn/new.html\nhttps://example.org/x"));
    QTest::mouseClick(control<QPushButton>(w, "submitButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(result->toPlainText().contains(QStringLiteral("此前已提交")), 30000);
    EXPECT_TRUE(result->toPlainText().startsWith(QStringLiteral("不是本站链接，未提交：https://example.org/x\n"
                                                                "百度普通收录 kaldrani-demo.cn：成功推送 1 条")))
        << result->toPlainText().toStdString();
}

TEST_F(WebmasterWindows, TheMainWindowAndTheSiteListOpenThem)
{
    AppWindows windows(m_folder);
    auto* list = static_cast<SiteListWindow*>(windows.window(WindowId::SiteList));
    auto* box = control<QPlainTextEdit>(list, "siteBox");
    QTextCursor cursor(box->document()->findBlockByNumber(1));
    box->setTextCursor(cursor);
    list->openForCurrentLine(WindowId::Submit);
    ASSERT_TRUE(windows.submitWindow);
    EXPECT_TRUE(windows.submitWindow->isVisible());
    EXPECT_EQ(control<QComboBox>(windows.submitWindow, "siteBox")->currentText(), QStringLiteral("kaldrani-demo.cn"));
    list->openForCurrentLine(WindowId::Links);
    ASSERT_TRUE(windows.linksWindow);
    EXPECT_EQ(control<QComboBox>(windows.linksWindow, "siteBox")->currentText(), QStringLiteral("kaldrani-demo.cn"));
    windows.linksWindow->hide();

    QTest::mouseClick(control<QAbstractButton>(windows.mainWindow, "linksButton"), Qt::LeftButton);
    EXPECT_TRUE(windows.linksWindow->isVisible());
    EXPECT_TRUE(windows.mainWindow->grab().save(QStringLiteral(KALDRANI_PICTURE_DIR "/main-window-links-button.png")));
}

} // namespace
