// Runs of two windows that overlap: each ends on its own, whichever started first, and its
// window shows its answer and gets its button back then, while the other still waits.
#include "Controls.h"
#include "KeywordPages.h"
#include "StandinServer.h"
#include "core/fetch/Endpoints.h"
#include "core/net/ConnectTo.h"
#include "core/queries/KeywordSearch.h"
#include "core/records/DataFolder.h"
#include "gui/AppWindows.h"
#include "gui/ErrorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace kaldrani;
using namespace kaldrani::gui;

namespace {

using Clock = std::chrono::steady_clock;

class OverlappingRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        records::EnsureDataFolder(m_folder);
        records::saveSiteList(m_folder, "example.com\r\n");
        setApplicationErrorSink([this](const QString& message) { m_errors.append(message); });
        net::clearConnectToRules();
        net::addConnectToRules({{"", "", "127.0.0.1", std::to_string(m_server.port())}});
        m_windows = std::make_unique<AppWindows>(m_folder);
    }

    void TearDown() override
    {
        m_windows.reset();
        net::clearConnectToRules();
        setApplicationErrorSink({});
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
    }

    // Every answer of host + path comes ms late.
    void delay(std::string_view host, const std::string& path, int ms)
    {
        const standin::Handler served = m_server.route(host, path);
        ASSERT_TRUE(served);
        m_server.addRoute(host, path, [served, ms](const standin::Request& r) {
            standin::Response answer = served(r);
            answer.delayMs = ms;
            return answer;
        });
    }

    bool asked(const std::string& path) const
    {
        const auto requests = m_server.requests();
        return std::any_of(requests.begin(), requests.end(), [&](const standin::Request& r) { return r.path == path; });
    }

    static bool running(const QWidget& window) { return !control<QWidget>(window, "stopButton")->isHidden(); }

    QTemporaryDir m_dir;
    records::DataFolder m_folder{m_dir.path().toStdString()};
    standin::StandinServer m_server;
    std::unique_ptr<AppWindows> m_windows;
    QStringList m_errors;
};

TEST_F(OverlappingRuns, EachWindowShowsItsAnswerWhenItsOwnRunEnds)
{
    const QUrl keywordPage(QString::fromStdString(queries::keywordPageUrl(SearchEngine::Baidu, "seo", 1)));
    const std::string keywordHost = keywordPage.host().toStdString();
    const std::string keywordPath = keywordPage.path().toStdString();
    // Page 1 alone is asked: a place beyond it is not found.
    const int place = standin::keywordRank(SearchEngine::Baidu, "example.com", "seo").value_or(0);
    const QString found = QStringLiteral("搜索排名第 %1 位").arg(place <= 10 ? place : 0);

    struct Case {
        const char* name;
        int whoisMs;
        int keywordMs;
    };
    // The whois starts first, the keyword scan once the whois is asked. A page of the scan
    // is waited for 1 s at most.
    const Case cases[] = {
        {"the later run ends first", 1500, 50},
        {"the earlier run ends first", 250, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delay(endpoints::kWhois, "/cgi-bin/whois", c.whoisMs);
        delay(keywordHost, keywordPath, c.keywordMs);
        m_server.clearRequests();

        auto& whois = m_windows->window<WhoisWindow>(WindowId::Whois);
        auto& keyword = m_windows->window<KeywordWindow>(WindowId::Keyword);
        whois.show();
        keyword.show();
        for (const SearchEngine e : kSearchEngines)
            engineControl<QCheckBox>(keyword, e, "Check")->setChecked(e == SearchEngine::Baidu);
        control<QComboBox>(keyword, "siteBox")->setEditText(QStringLiteral("example.com"));
        control<QLineEdit>(keyword, "keywordEdit")->setText(QStringLiteral("seo"));
        control<QComboBox>(whois, "domainBox")->setEditText(QStringLiteral("example.com"));
        auto* record = control<QPlainTextEdit>(whois, "recordBox");
        auto* baidu = engineControl<QLineEdit>(keyword, SearchEngine::Baidu, "Result");

        QTest::mouseClick(control<QPushButton>(whois, "queryButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked("/cgi-bin/whois"); }, 5000));
        QTest::mouseClick(control<QPushButton>(keyword, "queryButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !running(whois) || !running(keyword); }, 10000));

        const bool whoisFirst = c.whoisMs < c.keywordMs;
        QWidget& first = whoisFirst ? static_cast<QWidget&>(whois) : keyword;
        QWidget& second = whoisFirst ? static_cast<QWidget&>(keyword) : whois;
        // The first to end has its answer and its button back; the other still waits.
        EXPECT_FALSE(running(first));
        EXPECT_TRUE(running(second));
        EXPECT_TRUE(control<QPushButton>(first, "queryButton")->isEnabled());
        if (whoisFirst) {
            EXPECT_TRUE(record->toPlainText().contains(QStringLiteral("Domain Name: example.com")));
            EXPECT_EQ(baidu->text(), QStringLiteral("正在查询第 1 页"));
        } else {
            EXPECT_EQ(baidu->text(), found);
            EXPECT_EQ(record->toPlainText(), QStringLiteral("\n正在查询......"));
        }

        ASSERT_TRUE(runEnded(second));
        EXPECT_TRUE(control<QPushButton>(second, "queryButton")->isEnabled());
        EXPECT_TRUE(record->toPlainText().contains(QStringLiteral("Domain Name: example.com")));
        EXPECT_EQ(baidu->text(), found);
    }
}

} // namespace
