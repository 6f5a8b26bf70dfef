#include "Controls.h"
#include "KeywordPages.h"
#include "StandinServer.h"
#include "core/fetch/Endpoints.h"
#include "core/net/ConnectTo.h"
#include "core/profiles/ActiveProfile.h"
#include "core/profiles/ProfileLoader.h"
#include "core/profiles/ServiceNames.h"
#include "core/queries/KeywordSearch.h"
#include "core/records/DataFolder.h"
#include "core/records/KeywordHistory.h"
#include "core/records/TrackedKeywords.h"
#include "gui/AppWindows.h"
#include "gui/Runner.h"
#include "gui/BrowserOpener.h"
#include "gui/ErrorBox.h"
#include "gui/KeywordWindow.h"
#include "gui/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kaldrani::gui;

using namespace kaldrani;
using E = SearchEngine;

namespace {

class RecordingBrowser : public gui::BrowserOpener {
public:
    void open(const QString& url) override { opened.append(url); }
    QStringList opened;
};

// The texts a widget showed when it was painted.
class PaintedTexts : public QObject {
public:
    explicit PaintedTexts(QLineEdit* box) : m_box(box) { box->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && (texts.isEmpty() || texts.last() != m_box->text()))
            texts.append(m_box->text());
        return false;
    }
    QStringList texts;

private:
    QLineEdit* m_box;
};

QString rankText(int position)
{
    return QStringLiteral("搜索排名第 %1 位").arg(position);
}

class KeywordWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        records::EnsureDataFolder(m_folder);
        records::saveSiteList(m_folder, "example.com\r\nkaldrani-demo.cn\r\n");
        net::clearConnectToRules();
        net::addConnectToRules({{"", "", "127.0.0.1", std::to_string(m_server.port())}});
        gui::setBrowserOpener(&m_browser);
        setApplicationErrorSink([this](const QString& message) { m_errors.append(message); });
        w = new KeywordWindow(m_runner, m_folder);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }

    void TearDown() override
    {
        delete w;
        setApplicationErrorSink({});
        gui::setBrowserOpener(nullptr);
        net::clearConnectToRules();
        EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    }

    void checkOnly(std::initializer_list<E> engines)
    {
        for (const E e : kSearchEngines) {
            const bool wanted = std::find(engines.begin(), engines.end(), e) != engines.end();
            if (engineControl<QCheckBox>(w, e, "Check")->isChecked() != wanted)
                QTest::mouseClick(engineControl<QCheckBox>(w, e, "Check"), Qt::LeftButton, {}, QPoint(8, 12));
        }
    }

    void run(const QString& site, const QString& keyword)
    {
        control<QComboBox>(w, "siteBox")->setEditText(site);
        control<QLineEdit>(w, "keywordEdit")->setText(keyword);
        m_server.clearRequests();
        QTest::mouseClick(control<QPushButton>(w, "queryButton"), Qt::LeftButton);
        ASSERT_TRUE(runEnded(w));
    }

    // Waits until the track box shows what the files hold.
    void settleTrack()
    {
        QSignalSpy shown(w, &KeywordWindow::trackShown);
        if (w->trackPending()) {
            ASSERT_TRUE(shown.wait(5000));
        }
    }

    QString text(E e) const { return engineControl<QLineEdit>(w, e, "Result")->text(); }
    bool shown(E e) const { return engineControl<QToolButton>(w, e, "LookupButton")->isVisible(); }
    QString pageUrl(E e, const char* keyword, int page) const
    {
        return QString::fromStdString(queries::keywordPageUrl(e, keyword, page));
    }
    // The position the stand-in gives, when it falls on page 1.
    QString firstPageRank(E e, const char* site, const char* keyword) const
    {
        const int position = standin::keywordRank(e, site, keyword).value_or(0);
        return rankText(position <= 10 ? position : 0);
    }

    QTemporaryDir m_dir;
    records::DataFolder m_folder{m_dir.path().toStdString()};
    gui::Runner m_runner;
    standin::StandinServer m_server;
    RecordingBrowser m_browser;
    QStringList m_errors;
    KeywordWindow* w = nullptr;
};

TEST_F(KeywordWindowTest, StartsWithItsLayoutAndEveryEngineChecked)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral(" 关键词排名查询"));
    EXPECT_EQ(w->size(), QSize(490, 314));
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_EQ(control<QComboBox>(w, "siteBox")->count(), 2);
    EXPECT_EQ(control<QComboBox>(w, "siteBox")->itemText(1), QStringLiteral("kaldrani-demo.cn"));
    EXPECT_EQ(control<QComboBox>(w, "siteBox")->currentText(), QString());
    EXPECT_EQ(control<QComboBox>(w, "siteBox")->maxVisibleItems(), 8);
    for (QSpinBox* spin : {control<QSpinBox>(w, "firstPageSpin"), control<QSpinBox>(w, "lastPageSpin")}) {
        EXPECT_EQ(spin->minimum(), 1);
        EXPECT_EQ(spin->maximum(), 100);
        EXPECT_EQ(spin->value(), 1);
    }
    for (const E e : kSearchEngines) {
        SCOPED_TRACE(engineLabel(e));
        EXPECT_TRUE(engineControl<QCheckBox>(w, e, "Check")->isChecked());
        EXPECT_EQ(engineControl<QCheckBox>(w, e, "Check")->text(), QString::fromUtf8(engineLabel(e)));
        EXPECT_EQ(text(e), QString());
        EXPECT_FALSE(shown(e));
        EXPECT_EQ(engineControl<QToolButton>(w, e, "LookupButton")->toolTip(), QStringLiteral("官网查询"));
        EXPECT_EQ(engineControl<QToolButton>(w, e, "LookupButton")->iconSize(), QSize(16, 16));
        EXPECT_TRUE(w->lastPageUrl(e).isEmpty());
    }

    // Each control by its name, in the window or in one of its two panels.
    struct Case {
        const char* name;
        const char* parent; // nullptr: the window itself
        QRect geometry;
    };
    const Case cases[] = {
        {"queryPanel", nullptr, {8, 8, 474, 117}},
        {"resultPanel", nullptr, {8, 135, 474, 170}},
        {"siteBox", nullptr, {71, 21, 154, 20}},
        {"queryButton", nullptr, {231, 21, 58, 25}},
        {"keywordEdit", nullptr, {71, 52, 154, 18}},
        {"settingsButton", nullptr, {231, 52, 58, 25}},
        {"firstPageSpin", "queryPanel", {296, 44, 57, 20}},
        {"lastPageSpin", "queryPanel", {373, 44, 58, 20}},
        {"bingCheck", "queryPanel", {381, 76, 47, 25}},
        {"baiduResult", "resultPanel", {50, 23, 147, 18}},
        {"sogouLookupButton", "resultPanel", {203, 119, 19, 18}},
        {"sosoResult", "resultPanel", {267, 23, 147, 18}},
        {"youdaoLookupButton", "resultPanel", {417, 55, 19, 18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QWidget* widget = control<QWidget>(w, c.name);
        EXPECT_EQ(widget->parentWidget(), c.parent ? control<QWidget>(w, c.parent) : w);
        EXPECT_EQ(widget->geometry(), c.geometry);
    }
    // Kept for the layout: a click on it does nothing.
    QTest::mouseClick(control<QPushButton>(w, "settingsButton"), Qt::LeftButton);
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_TRUE(m_browser.opened.isEmpty());
}

TEST_F(KeywordWindowTest, WithoutASiteListTheSiteBoxStartsEmpty)
{
    QTemporaryDir empty;
    const KeywordWindow other(m_runner, records::DataFolder(empty.path().toStdString()));
    EXPECT_EQ(control<QComboBox>(other, "siteBox")->count(), 0);
}

TEST_F(KeywordWindowTest, NoEngineCheckedAsksNothing)
{
    checkOnly({});
    run("example.com", "seo");
    EXPECT_TRUE(m_server.requests().empty());
    for (const E e : kSearchEngines) {
        EXPECT_EQ(text(e), QStringLiteral("未选择"));
        EXPECT_FALSE(shown(e));
    }
    EXPECT_TRUE(control<QPushButton>(w, "queryButton")->isEnabled());
}

TEST_F(KeywordWindowTest, OnlySogouChecked)
{
    checkOnly({E::Sogou});
    run("example.com", "网站优化");
    for (const E e : kSearchEngines) {
        SCOPED_TRACE(engineLabel(e));
        EXPECT_EQ(text(e), e == E::Sogou ? firstPageRank(e, "example.com", "网站优化") : QStringLiteral("未选择"));
        EXPECT_EQ(shown(e), e == E::Sogou);
    }
    EXPECT_EQ(w->lastPageUrl(E::Sogou), pageUrl(E::Sogou, "网站优化", 1));
    EXPECT_EQ(m_server.requests().size(), 1u);
}

TEST_F(KeywordWindowTest, SecondRunWithFewerEnginesHidesTheOthers)
{
    run("example.com", "seo");
    for (const E e : kSearchEngines) {
        EXPECT_EQ(text(e), firstPageRank(e, "example.com", "seo"));
        EXPECT_TRUE(shown(e));
    }
    checkOnly({E::Google, E::Youdao});
    PaintedTexts bing(control<QLineEdit>(w, "bingResult"));
    run("example.com", "seo");
    for (const E e : kSearchEngines) {
        SCOPED_TRACE(engineLabel(e));
        const bool asked = e == E::Google || e == E::Youdao;
        EXPECT_EQ(text(e), asked ? firstPageRank(e, "example.com", "seo") : QStringLiteral("未选择"));
        EXPECT_EQ(shown(e), asked);
        // What the first run left stays behind the hidden button.
        EXPECT_EQ(w->lastPageUrl(e), pageUrl(e, "seo", 1));
    }
    // Bing's box was emptied first and got "未选择" only after the scans before it: while
    // they ran it was painted empty.
    if (!bing.texts.isEmpty() && bing.texts.last() == QStringLiteral("未选择"))
        bing.texts.removeLast();
    EXPECT_EQ(bing.texts, QStringList({QString()}));
}

TEST_F(KeywordWindowTest, GoogleFailsWhileYahooSucceeds)
{
    standin::Response broken = standin::gbkPage("<cite>www.example.com </cite>");
    broken.status = 503;
    broken.reason = "Service Unavailable";
    m_server.setAnswer(endpoints::kGoogle, "/search", broken);
    checkOnly({E::Google, E::Yahoo});
    run("example.com", "seo");
    EXPECT_EQ(text(E::Google), QStringLiteral("查询失败，请重试!"));
    EXPECT_EQ(text(E::Yahoo), firstPageRank(E::Yahoo, "example.com", "seo"));
    EXPECT_TRUE(shown(E::Google));
    EXPECT_TRUE(shown(E::Yahoo));
    EXPECT_EQ(w->lastPageUrl(E::Google), pageUrl(E::Google, "seo", 1));
}

TEST_F(KeywordWindowTest, ButtonsOpenTheirEnginesLastPage)
{
    control<QSpinBox>(w, "firstPageSpin")->setValue(2);
    control<QSpinBox>(w, "lastPageSpin")->setValue(3);
    checkOnly({E::Baidu, E::Bing});
    run("nowhere.example", "教程");
    EXPECT_EQ(text(E::Baidu), rankText(0));
    QTest::mouseClick(control<QToolButton>(w, "bingLookupButton"), Qt::LeftButton);
    QTest::mouseClick(control<QToolButton>(w, "baiduLookupButton"), Qt::LeftButton);
    EXPECT_EQ(m_browser.opened, QStringList({pageUrl(E::Bing, "教程", 3), pageUrl(E::Baidu, "教程", 3)}));
    EXPECT_EQ(m_browser.opened[0], QStringLiteral("http://cn.bing.com/search?q=%E6%95%99%E7%A8%8B&filt=all&first=21"));

    // First page above the last: nothing requested, the button shows, and opens nothing.
    m_browser.opened.clear();
    control<QSpinBox>(w, "firstPageSpin")->setValue(5);
    control<QSpinBox>(w, "lastPageSpin")->setValue(3);
    run("example.com", "seo");
    EXPECT_TRUE(m_server.requests().empty());
    EXPECT_EQ(text(E::Bing), rankText(0));
    EXPECT_TRUE(shown(E::Bing));
    QTest::mouseClick(control<QToolButton>(w, "bingLookupButton"), Qt::LeftButton);
    EXPECT_TRUE(m_browser.opened.isEmpty());
}

TEST_F(KeywordWindowTest, RepaintsEachStatusWhileTheRunHoldsBackClicks)
{
    checkOnly({E::Baidu});
    control<QSpinBox>(w, "lastPageSpin")->setValue(3);
    PaintedTexts painted(control<QLineEdit>(w, "baiduResult"));
    bool enabledDuringRun = true;
    QTimer::singleShot(0, w, [&] {
        enabledDuringRun = control<QPushButton>(w, "queryButton")->isEnabled();
        // A click on the disabled button while the run goes on must not start another run.
        QTest::mouseClick(control<QPushButton>(w, "queryButton"), Qt::LeftButton);
        ASSERT_TRUE(runEnded(w));
    });
    run("nowhere.example", "seo");
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(control<QPushButton>(w, "queryButton")->isEnabled());
    EXPECT_EQ(m_server.requests().size(), 3u);
    for (const char* status : {"正在查询第 1 页", "正在查询第 2 页", "正在查询第 3 页"})
        EXPECT_TRUE(painted.texts.contains(QString::fromUtf8(status))) << status << ": " << painted.texts.join('|').toStdString();
    EXPECT_EQ(text(E::Baidu), rankText(0));
}

// The stand-in names 例子.中国 in Unicode on some engines' pages and in A-labels on others.
TEST_F(KeywordWindowTest, AnInternationalSiteIsFoundWhicheverFormIsTypedOrShown)
{
    const char* keyword = "网站优化";
    control<QSpinBox>(w, "lastPageSpin")->setValue(5);
    for (const char* typed : {"例子.中国", "xn--fsqu00a.xn--fiqs8s", "www.例子.中国"}) {
        SCOPED_TRACE(typed);
        run(QString::fromUtf8(typed), QString::fromUtf8(keyword));
        int unicodeShown = 0, aLabelsShown = 0;
        for (const E e : kSearchEngines) {
            SCOPED_TRACE(engineLabel(e));
            const auto place = standin::keywordRank(e, "例子.中国", keyword);
            EXPECT_EQ(text(e), rankText(place.value_or(0)));
            if (place)
                ++(e == E::Google || e == E::Yahoo || e == E::Bing ? aLabelsShown : unicodeShown);
        }
        EXPECT_GT(unicodeShown, 0);
        EXPECT_GT(aLabelsShown, 0);
    }
}

TEST_F(KeywordWindowTest, AnInvalidSiteIsToldAndNothingIsAsked)
{
    run("example.com", "seo");
    const QString before = text(E::Baidu);
    struct Case {
        const char* name;
        const char* site;
        const char* error;
    };
    // The classic base takes any text, as the first versions did; the current one says why not.
    profiles::Profile current = profiles::defaultProfile();
    current.base = "current";
    profiles::setActiveProfile(std::move(current));
    const Case cases[] = {
        {"a blank inside", "exa mple.com", "域名无效：含有空格"},
        {"another character", "ex!ample.com", "域名无效：含有不允许的字符“!”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_errors.clear();
        run(QString::fromUtf8(c.site), "seo");
        EXPECT_EQ(m_errors, QStringList({QString::fromUtf8(c.error)}));
        EXPECT_TRUE(m_server.requests().empty());
        EXPECT_EQ(text(E::Baidu), before) << "the last run's results stay";
        EXPECT_TRUE(control<QPushButton>(w, "queryButton")->isEnabled());
    }
    profiles::setActiveProfile(profiles::defaultProfile());
    m_errors.clear();
}

// With today's services the window ticks the engines that still answer: a retired one or
// one the user's file switched off would only say it was not asked.
TEST_F(KeywordWindowTest, TicksTheLiveEnginesOnly)
{
    struct DefaultAgain {
        ~DefaultAgain() { profiles::setActiveProfile(profiles::defaultProfile()); }
    } defaultAgain;
    profiles::Profile today = profiles::loadProfile(profiles::currentProfileText());
    for (profiles::Service& s : today.services)
        if (s.name == profiles::keywordService(E::Bing))
            s.enabled = false;
    profiles::setActiveProfile(today);
    const KeywordWindow fresh(m_runner, m_folder);
    for (const E e : kSearchEngines) {
        SCOPED_TRACE(engineLabel(e));
        const bool live = e == E::Baidu || e == E::Sogou;
        EXPECT_EQ(engineControl<QCheckBox>(fresh, e, "Check")->isChecked(), live);
    }
}

TEST_F(KeywordWindowTest, TheMainWindowsToolButtonMakesAndShowsIt)
{
    setSystemTrayAvailableOverride(true);
    {
        AppWindows windows(m_folder);
        EXPECT_FALSE(windows.keywordWindow) << "made when first opened";
        ASSERT_TRUE(control<QToolButton>(windows.mainWindow, "keywordButton")->isEnabled());
        QTest::mouseClick(control<QToolButton>(windows.mainWindow, "keywordButton"), Qt::LeftButton);
        ASSERT_TRUE(windows.keywordWindow);
        EXPECT_TRUE(windows.keywordWindow->isVisible());
        EXPECT_EQ(control<QComboBox>(windows.keywordWindow, "siteBox")->count(), 2);
    }
    setSystemTrayAvailableOverride(std::nullopt);
}

TEST_F(KeywordWindowTest, PictureAfterARun)
{
    control<QComboBox>(w, "siteBox")->setEditText("example.com");
    control<QSpinBox>(w, "lastPageSpin")->setValue(5);
    checkOnly({E::Baidu, E::Google, E::Yahoo, E::Sogou, E::Youdao, E::Bing});
    run("example.com", "网站优化");
    EXPECT_EQ(text(E::Soso), QStringLiteral("未选择"));
    EXPECT_TRUE(w->grab().save(QStringLiteral(KALDRANI_PICTURE_DIR "/keyword.png")));
}


TEST_F(KeywordWindowTest, AListedSitesScanIsKeptInItsKeywordHistory)
{
    checkOnly({E::Baidu, E::Sogou});
    run("example.com", "网站优化");
    run("example.org", "网站优化");
    const auto h = records::readKeywordHistory(m_folder, "example.com");
    ASSERT_EQ(h.records.size(), 1u);
    const auto& r = h.records[0];
    EXPECT_EQ(r.keyword, "网站优化");
    EXPECT_EQ(r.results[engineIndex(E::Google)].state, records::KeywordResult::State::NotSelected);
    const auto sogou = r.results[engineIndex(E::Sogou)];
    EXPECT_EQ(rankText(sogou.position), text(E::Sogou)) << "the record holds what the window showed";
    EXPECT_FALSE(std::filesystem::exists(records::keywordHistoryPath(m_folder, "example.org")))
        << "a site that is not listed keeps no history";
}

TEST_F(KeywordWindowTest, TheTrackBoxTracksTheKeywordOfAListedSite)
{
    auto tracked = [this] { return records::loadTrackedKeywords(m_folder); };
    control<QComboBox>(w, "siteBox")->setEditText("example.com");
    control<QLineEdit>(w, "keywordEdit")->setText("seo");
    settleTrack();
    ASSERT_TRUE(control<QCheckBox>(w, "trackBox")->isEnabled());
    EXPECT_FALSE(control<QCheckBox>(w, "trackBox")->isChecked());
    QTest::mouseClick(control<QCheckBox>(w, "trackBox"), Qt::LeftButton, {}, QPoint(8, 10));
    settleTrack();
    EXPECT_EQ(tracked(), (std::vector<records::TrackedKeyword>{{"example.com", "seo"}}));

    control<QLineEdit>(w, "keywordEdit")->setText("other");
    settleTrack();
    EXPECT_FALSE(control<QCheckBox>(w, "trackBox")->isChecked());
    control<QLineEdit>(w, "keywordEdit")->setText("seo");
    settleTrack();
    EXPECT_TRUE(control<QCheckBox>(w, "trackBox")->isChecked()) << "the box shows what the file holds";

    struct Case {
        const char* name;
        const char* site;
        const char* keyword;
    };
    const Case untrackable[] = {{"site not listed", "example.org", "seo"}, {"no keyword", "example.com", ""}};
    for (const Case& c : untrackable) {
        SCOPED_TRACE(c.name);
        control<QComboBox>(w, "siteBox")->setEditText(c.site);
        control<QLineEdit>(w, "keywordEdit")->setText(c.keyword);
        settleTrack();
        EXPECT_FALSE(control<QCheckBox>(w, "trackBox")->isEnabled());
    }

    control<QComboBox>(w, "siteBox")->setEditText("example.com");
    control<QLineEdit>(w, "keywordEdit")->setText("seo");
    settleTrack();
    QTest::mouseClick(control<QCheckBox>(w, "trackBox"), Qt::LeftButton, {}, QPoint(8, 10));
    settleTrack();
    EXPECT_TRUE(tracked().empty());
    EXPECT_FALSE(control<QCheckBox>(w, "trackBox")->isChecked());
}

} // namespace
