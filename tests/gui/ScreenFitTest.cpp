// Every window on the screen the test runs with (test_gui_fit --screen=1920x1080@2 for a
// desktop scaled by 2): within the work area, frame included, and where its own size does
// not fit, as much of it as fits with its controls scrolling.
#include "Controls.h"
#include "StandinServer.h"
#include "core/net/ConnectTo.h"
#include "core/records/DataFolder.h"
#include "gui/AppWindows.h"
#include "gui/ErrorBox.h"
#include "gui/Placement.h"
#include "gui/TrendWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kaldrani;
using namespace kaldrani::gui;

namespace {

class ScreenFit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        records::EnsureDataFolder(m_folder);
        records::saveSiteList(m_folder, "example.com\r\n");
        net::clearConnectToRules();
        net::addConnectToRules({{"", "", "127.0.0.1", std::to_string(m_server.port())}});
        setApplicationErrorSink([this](const QString& message) { m_errors.append(message); });
    }

    void TearDown() override
    {
        setApplicationErrorSink({});
        net::clearConnectToRules();
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('|').toStdString();
    }

    // Shows window and checks it against the work area: designed is the client size it is
    // made with.
    static void expectFits(QWidget* window, QSize designed)
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QRect area = workArea(window);
        const QMargins frame = frameOf(window);
        const QSize room = area.size().shrunkBy(frame);
        EXPECT_TRUE(area.contains(QRect(window->pos(), window->size().grownBy(frame))))
            << "at " << window->x() << "," << window->y() << " size " << window->width() << "x" << window->height()
            << " in " << area.width() << "x" << area.height();
        auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("windowScrollArea"), Qt::FindDirectChildrenOnly);
        if (designed.width() <= room.width() && designed.height() <= room.height()) {
            EXPECT_EQ(window->size(), designed);
            EXPECT_EQ(scroll, nullptr);
            return;
        }
        // All of it is still there, behind scroll bars.
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(window->size(), designed.boundedTo(room));
        EXPECT_EQ(scroll->geometry(), window->rect());
        EXPECT_EQ(scroll->widget()->size(), designed);
        const auto* bars = designed.height() > room.height() ? scroll->verticalScrollBar() : scroll->horizontalScrollBar();
        EXPECT_TRUE(bars->isVisible());
        EXPECT_GT(bars->maximum(), 0);
    }

    QTemporaryDir m_dir;
    records::DataFolder m_folder{m_dir.path().toStdString()};
    standin::StandinServer m_server;
    QStringList m_errors;
};

TEST_F(ScreenFit, EveryWindowLiesWithinTheWorkAreaAndScrollsWhereItsSizeDoesNotFit)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    RecordProperty("work_area", QStringLiteral("%1x%2").arg(screen->availableGeometry().width()).arg(screen->availableGeometry().height()).toStdString());

    AppWindows windows(m_folder);
    struct Case {
        const char* name;
        WindowId id;
        QSize designed;
    };
    const Case cases[] = {
        {"main", WindowId::Main, {MainWindow::kClientWidth, MainWindow::kClientHeight}},
        {"mail", WindowId::Mail, {MailWindow::kClientWidth, MailWindow::kClientHeight}},
        {"keyword", WindowId::Keyword, {KeywordWindow::kClientWidth, KeywordWindow::kClientHeight}},
        {"site list", WindowId::SiteList, {188, 300}},
        {"history", WindowId::History, {742, 481}},
        {"whois", WindowId::Whois, {361, 405}},
        {"ip", WindowId::Ip, {282, 204}},
        {"about", WindowId::About, {AboutWindow::kClientWidth, AboutWindow::kClientHeight}},
        {"update", WindowId::Update, {UpdateNotice::kClientWidth, UpdateNotice::kClientHeight}},
        {"health", WindowId::Health, {HealthWindow::kClientWidth, HealthWindow::kClientHeight}},
        {"links", WindowId::Links, {LinksWindow::kClientWidth, LinksWindow::kClientHeight}},
        {"submit", WindowId::Submit, {SubmitWindow::kClientWidth, SubmitWindow::kClientHeight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFits(windows.window(c.id), c.designed);
    }

    // The widest: the trend window, of the history window.
    auto* trend = new TrendWindow(m_folder, &windows.window<HistoryWindow>(WindowId::History));
    trend->showSite(QStringLiteral("example.com"));
    SCOPED_TRACE("trend");
    expectFits(trend, {1260, 620});
    // Centred on the work area as far as it fits.
    const QRect area = workArea(trend);
    if (trend->width() + frameOf(trend).left() + frameOf(trend).right() < area.width()) {
        EXPECT_NEAR(trend->geometry().center().x(), area.center().x(), 8);
    }

    // Its own address asked, the IP window is done before the windows go.
    QTest::qWait(50);
}

} // namespace
