// The whois and IP windows with the profile base "current": RDAP and the offline IP
// database, against the stand-in over HTTPS.
#include "CurrentPages.h"
#include "Controls.h"
#include "MmdbWriter.h"
#include "RdapPages.h"
#include "StandinServer.h"
#include "StandinTls.h"
#include "TempFolder.h"
#include "core/fetch/SafetyTimeout.h"
#include "core/net/ConnectTo.h"
#include "core/net/Tls.h"
#include "core/profiles/ActiveProfile.h"
#include "core/records/DataFolder.h"
#include "gui/ErrorBox.h"
#include "gui/FailureMarks.h"
#include "gui/HealthWindow.h"
#include "gui/IpWindow.h"
#include "gui/Runner.h"
#include "gui/WhoisWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QLabel>
#include <QTableWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "CurrentPages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace kaldrani;
using namespace kaldrani::gui;

namespace {

// The day n days from today, as the health checks write it.
QString dayFromToday(int n)
{
    const std::time_t t = std::time(nullptr) + n * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return QString::fromLatin1(text);
}

class CurrentLookupWindows : public ::testing::Test {
protected:
    CurrentLookupWindows() : m_server({.authority = &m_authority})
    {
        m_authority.writeCertificate(m_folder.path() / "ca.pem");
        net::addTrustAnchorFile((m_folder.path() / "ca.pem").string());
        ::setenv("XDG_CACHE_HOME", (m_folder.path() / "cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_folder.path() / "share").c_str(), 1);
        net::clearConnectToRules();
        net::addConnectToRules({{"", "443", "127.0.0.1", std::to_string(m_server.tlsPort())},
                                {"", "", "127.0.0.1", std::to_string(m_server.port())}});
        profiles::Profile current = profiles::defaultProfile();
        current.base = "current";
        profiles::setActiveProfile(std::move(current));
        setApplicationErrorSink([this](const QString& message) { m_errors.append(message); });
    }
    ~CurrentLookupWindows() override
    {
        setApplicationErrorSink({});
        profiles::setActiveProfile(profiles::defaultProfile());
        net::clearConnectToRules();
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_DATA_HOME");
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(" | ").toStdString();
    }

    kaldrani::testing::TempFolder m_folder;
    standin::StandinAuthority m_authority;
    standin::StandinServer m_server;
    gui::Runner m_runner;
    QStringList m_errors;
};

TEST_F(CurrentLookupWindows, WhoisShowsTheRdapRecordWithBothFormsOfAnIdn)
{
    records::DataFolder data((m_folder.path() / "data").string());
    WhoisWindow w(m_runner, data);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    control<QComboBox>(w, "domainBox")->setEditText(QStringLiteral("公司.网络"));
    QTest::mouseClick(control<QPushButton>(w, "queryButton"), Qt::LeftButton);
    ASSERT_TRUE(runEnded(w));
    const standin::RegistrationFigures f = standin::registrationOf("xn--55qx5d.xn--io0a7i");
    const QString text = control<QPlainTextEdit>(w, "recordBox")->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("域名：公司.网络（XN--55QX5D.XN--IO0A7I）\n注册商：")
                                + QString::fromStdString(f.registrar)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("到期日期：") + QString::fromStdString(f.expires)));
}

TEST_F(CurrentLookupWindows, IpOffersTheDatabaseWhenItIsMissing)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char path[64];
    std::snprintf(path, sizeof path, "/free/dbip-city-lite-%04d-%02d.mmdb.gz", tm.tm_year + 1900, tm.tm_mon + 1);
    standin::Response file;
    file.body = standin::gzipped(kaldrani::testing::writeMmdb({{"1.2.3.0/24", "China", "中国", "Beijing", "Beijing"}}));
    m_server.setAnswer("download.db-ip.com", path, file);

    IpWindow w(m_runner);
    QSignalSpy spy(&w, &IpWindow::ownAddressSettled);
    ASSERT_TRUE(!spy.isEmpty() || spy.wait(10000));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(control<QPushButton>(w, "downloadButton")->isVisible());
    control<QLineEdit>(w, "addressEdit")->setText(QStringLiteral("1.2.3.4"));
    QTest::mouseClick(control<QPushButton>(w, "queryButton"), Qt::LeftButton);
    ASSERT_TRUE(runEnded(w));
    EXPECT_EQ(control<QPlainTextEdit>(w, "resultBox")->toPlainText(), QStringLiteral("没有离线 IP 数据库，请先下载（kaldrani-cli ip --update）。"));
    ASSERT_TRUE(control<QPushButton>(w, "downloadButton")->isVisible());
    // The message wraps: nothing of it lies past the box's edge.
    QApplication::processEvents();
    EXPECT_EQ(control<QPlainTextEdit>(w, "resultBox")->horizontalScrollBar()->maximum(), 0);

    QTest::mouseClick(control<QPushButton>(w, "downloadButton"), Qt::LeftButton);
    ASSERT_TRUE(runEnded(w));
    EXPECT_FALSE(control<QPushButton>(w, "downloadButton")->isVisible());
    EXPECT_EQ(control<QPlainTextEdit>(w, "resultBox")->toPlainText(),
              QStringLiteral("您查询的IP：1.2.3.4\n国家：中国\n地区：Beijing\n城市：Beijing\nIP 数据：DB-IP.com（CC BY 4.0）"));
}

// The listed sites' expiries, the days left marked as `track --health` tells them: a domain
// within 30 days and a certificate within 14 as a warning, more as enough.
TEST_F(CurrentLookupWindows, HealthMarksWhatRunsOutWithinTheTrackThresholds)
{
    records::DataFolder data((m_folder.path() / "data").string());
    records::EnsureDataFolder(data);
    records::saveSiteList(data, "expiring.com\r\nexample.com\r\n\r\nexample.com\r\n");
    HealthWindow w(m_runner, data);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("网站健康"));
    auto* grid = control<QTableWidget>(w, "healthGrid");
    ASSERT_EQ(grid->rowCount(), 2) << "each listed site once";
    QTest::mouseClick(control<QPushButton>(w, "checkButton"), Qt::LeftButton);
    ASSERT_TRUE(runEnded(w, 60000));
    EXPECT_EQ(control<QLabel>(w, "statusLabel")->text(), QStringLiteral("检查完成：2 个网站"));

    const auto text = [grid](int row, int column) { return grid->item(row, column)->text(); };
    const auto colour = [grid](int row, int column) { return grid->item(row, column)->foreground().color(); };
    const int comDays = static_cast<int>(
        *lookups::dayNumber(standin::registrationOf("example.com").expires) - lookups::today());
    struct Case {
        const char* name;
        int row;
        int dayColumn, leftColumn;
        QString day;
        int left;
        QColor shown;
    };
    const Case cases[] = {
        {"domain within 30 days", 0, HealthWindow::DomainExpiry, HealthWindow::DomainDays, dayFromToday(20), 20, kBlockedText},
        {"certificate within 14 days", 0, HealthWindow::CertificateExpiry, HealthWindow::CertificateDays,
         dayFromToday(10), 10, kBlockedText},
        {"domain far off", 1, HealthWindow::DomainExpiry, HealthWindow::DomainDays,
         QString::fromStdString(standin::registrationOf("example.com").expires), comDays, HealthWindow::kEnoughDays},
        {"certificate far off", 1, HealthWindow::CertificateExpiry, HealthWindow::CertificateDays, dayFromToday(90), 90,
         HealthWindow::kEnoughDays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(c.row, c.dayColumn), c.day);
        EXPECT_EQ(text(c.row, c.leftColumn), QString::number(c.left));
        EXPECT_EQ(colour(c.row, c.leftColumn), c.shown);
    }
    for (int row : {0, 1}) {
        EXPECT_EQ(text(row, HealthWindow::Certificate), QStringLiteral("有效"));
        EXPECT_EQ(text(row, HealthWindow::Resolves), QStringLiteral("正常"));
    }
}

} // namespace
