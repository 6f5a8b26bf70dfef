// Today's services through the current base: the pages' wordings and markup, the refusals,
// Tranco's ranks, the retired services, and the stand-in's current world end to end.
#include "CurrentPages.h"
#include "KeywordPages.h"
#include "OverviewPages.h"
#include "StandinFixture.h"
#include "StandinServer.h"
#include "StandinTls.h"

#include "ByteFiles.h"
#include "TempFolder.h"
#include "core/fetch/FailureReason.h"
#include "core/fetch/QueryFetch.h"
#include "core/net/ConnectTo.h"
#include "core/net/Tls.h"
#include "core/profiles/ActiveProfile.h"
#include "core/profiles/ProfileLoader.h"
#include "core/profiles/ServiceNames.h"
#include "core/queries/EngineCount.h"
#include "core/queries/DisplayText.h"
#include "core/queries/KeywordRun.h"
#include "core/queries/KeywordSearch.h"
#include "core/queries/RankQueries.h"
#include "core/queries/SiteOverviewRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace kaldrani;

namespace {

const profiles::Profile& current()
{
    static const profiles::Profile profile = profiles::loadProfile(profiles::currentProfileText());
    return profile;
}

const profiles::Service& service(std::string_view name)
{
    const profiles::Service* s = current().find(name);
    if (s == nullptr)
        throw std::out_of_range(std::string(name));
    return *s;
}

std::string page(const std::string& body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n" + body + "\n</body></html>";
}

} // namespace

TEST(CurrentProfile, ReadsEveryCountWordingOfToday)
{
    struct Case {
        const char* name;
        const char* service;
        std::string body;
        std::string count;
    };
    const Case cases[] = {
        {"Baidu nums_text", "count.baidu.indexed", "<span class=\"nums_text\">百度为您找到相关结果约1,230,000个</span>", "1230000"},
        {"Baidu newer wording, hashed class", "count.baidu.indexed", "<span class=\"hint_x\">找到相关结果数约98,765个</span>", "98765"},
        {"Baidu site box", "count.baidu.indexed", "<p>该网站共有 <b style=\"color:#333\">4,321</b> 个网页被百度收录</p>", "4321"},
        {"Baidu site box, bare b", "count.baidu.indexed", "该网站共有<b>7</b>个网页被百度收录", "7"},
        {"Baidu wording in a script is no count", "count.baidu.indexed",
         "<script>var hint = \"百度为您找到相关结果约1个\";</script><span class=\"hint_y\">百度为您找到相关结果约22个</span>", "22"},
        {"Sogou num-tips", "count.sogou.indexed", "<p class=\"num-tips\">搜狗已为您找到约12,345条相关结果</p>", "12345"},
        {"Bing Chinese", "count.bing.indexed", "<span class=\"sb_count\">约 2,340,000 个结果</span>", "2340000"},
        {"Bing Chinese 条", "count.bing.indexed", "<span class=\"sb_count\">约 56 条结果</span>", "56"},
        {"Bing English, attributes before", "count.bing.indexed", "<span id=\"c\" class=\"sb_count\" data-bm=\"2\">About 1,000 results</span>", "1000"},
        {"Bing bare number", "count.bing.indexed", "<span class=\"sb_count\">3 results</span>", "3"},
        {"Bing count beside other classes", "count.bing.indexed", "<span class=\"b_focusLabel sb_count\">约 8 个结果</span>", "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queries::countTextOf(service(c.service), page(c.body)), c.count);
    }
}

// A count page is a count, a statement that there is none ("0"), or not understood: never
// a 0 the page did not give.
TEST(CurrentProfile, ACountPageNotUnderstoodIsNoFigure)
{
    struct Case {
        const char* name;
        const char* service;
        std::string body;
        const char* count;  // nullptr: not understood
        const char* reason; // part of the failure's reason
    };
    const std::string baiduResults = "<div id=\"content_left\"><div class=\"result c-container\" id=\"1\" mu=\"https://a.cn/\"></div></div>";
    const Case cases[] = {
        {"Baidu says there are none", "count.baidu.indexed",
         "<div id=\"content_left\"><div class=\"nors\"><p>抱歉没有找到与“site:a.cn”相关的网页。</p></div></div>", "0", ""},
        {"Baidu's sorry without its box", "count.baidu.indexed", "<p>很抱歉，没有找到与“site:a.cn”相关的网页。</p>", "0", ""},
        {"Bing says there are none", "count.bing.indexed", "<ol id=\"b_results\"><li class=\"b_no\"><h1>没有与此相关的结果</h1></li></ol>",
         "0", ""},
        {"Baidu results without a count", "count.baidu.indexed", "<span>百度为您找到以下结果</span>" + baiduResults, nullptr,
         "count.baidu.indexed: page not understood: results but no count"},
        {"Bing results without a count", "count.bing.indexed",
         "<ol id=\"b_results\"><li class=\"b_algo\"><h2><a href=\"https://a.cn/\">a</a></h2></li></ol>", nullptr, "results but no count"},
        {"an old wording", "count.baidu.indexed", "找到相关网页约1,000篇", nullptr,
         "count.baidu.indexed: page not understood: no count and no statement of no results"},
        {"an empty count element", "count.bing.indexed", "<span class=\"sb_count\">没有结果</span>", nullptr, "no count"},
        {"Sogou knows no statement of none", "count.sogou.indexed", "<div id=\"main\"><p>建议您：</p></div>", nullptr,
         "count.sogou.indexed: page not understood"},
        {"a structure nobody knows", "count.sogou.indexed", "<main><section class=\"card\">a.cn</section></main>", nullptr,
         "page not understood"},
        {"an empty answer", "count.bing.indexed", "", nullptr, "page not understood"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const profiles::Service& s = service(c.service);
        if (c.count != nullptr) {
            EXPECT_EQ(queries::countTextOf(s, page(c.body)), c.count);
            continue;
        }
        try {
            queries::countTextOf(s, page(c.body));
            ADD_FAILURE() << "read as a count";
        } catch (const fetch::UnrecognisedPage& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(CurrentProfile, RefusalPagesAreBlockedNotNought)
{
    struct Case {
        const char* name;
        const char* service;
        std::string body;
    };
    const std::string challenge = "<div class=\"captcha\"><div class=\"captcha_header\">One last step</div>"
                                  "<div id=\"turnstile-widget\"></div></div>";
    const Case cases[] = {
        {"Baidu security check", "count.baidu.indexed", "<title>百度安全验证</title>"},
        {"Baidu captcha", "keyword.baidu", "<p>请输入验证码</p>"},
        {"Sogou too often", "count.sogou.indexed", "<p>您的访问过于频繁</p>"},
        {"Sogou verification", "keyword.sogou", "<title>搜狗搜索验证</title>"},
        {"Bing captcha", "count.bing.indexed", "<div id=\"b_captcha\"></div>"},
        {"Bing human check", "keyword.bing", "<p>请完成人机验证</p>"},
        {"Bing challenge, count", "count.bing.indexed", challenge},
        {"Bing challenge, keyword", "keyword.bing", challenge},
        {"Bing challenge by its widget alone", "keyword.bing", "<div class=\"c\"><div id=\"turnstile-widget\"></div></div>"},
        {"Bing challenge by its script alone", "count.bing.indexed",
         "<script src=\"https://challenges.cloudflare.com/turnstile/v0/api.js\"></script>"},
        {"Google sorry", "count.google.indexed", "<a href=\"/sorry/index?continue=x\">"},
        {"Google consent", "keyword.google", "<form action=\"https://consent.google.com/save\">"},
        {"Google unusual traffic", "count.google.indexed", "Our systems have detected unusual traffic"},
        {"Google 异常流量", "count.google.backlinks", "我们的系统检测到您的计算机网络中存在异常流量"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const profiles::Service& s = service(c.service);
        if (s.name.starts_with("count."))
            EXPECT_THROW(queries::countTextOf(s, page(c.body)), fetch::BlockedPage);
        else
            EXPECT_THROW(queries::keywordHitOnPage(s, "example.com", page(c.body)), fetch::BlockedPage);
    }
    // A page about captchas is no refusal: only the challenge's structure is.
    EXPECT_EQ(queries::countTextOf(service("count.bing.indexed"),
                                   page("<span class=\"sb_count\">约 9 个结果</span><ol id=\"b_results\"><li class=\"b_algo\"><h2>"
                                        "<a href=\"https://a.cn/captcha\">captcha, One last step</a></h2></li></ol>")),
              "9");
}

// Each case is a page the way the engine structures it; the place is that of example.com.
TEST(CurrentProfile, KeywordPlacesFollowThePagesStructure)
{
    // Bing wraps each link; u=a1 and the address in base64url ("https://www.example.com/").
    const std::string wrapped = "aHR0cHM6Ly93d3cuZXhhbXBsZS5jb20v";
    const std::string other = "aHR0cHM6Ly9vdGhlci5jbi8"; // "https://other.cn/"
    const auto bingResult = [](const std::string& attrs, const std::string& u) {
        return "<li " + attrs + "><div class=\"b_tpcn\"></div><h2><a href=\"https://www.bing.com/ck/a?!&amp;&amp;p=1&amp;u=a1" + u
               + "&amp;ntb=1\">x</a></h2><p>snippet</p></li>\n";
    };
    const auto bing = [](const std::string& items) { return "<ol id=\"b_results\">" + items + "</ol>"; };
    const auto baidu = [](const std::string& right, const std::string& left) {
        return right + "<div id=\"content_left\">" + left + "</div>";
    };
    const auto baiduResult = [](int id, const std::string& mu, const std::string& cls = "result c-container new-pmd") {
        return "<div class=\"" + cls + "\" id=\"" + std::to_string(id) + "\" mu=\"" + mu + "\"><h3>x</h3></div>";
    };
    const auto sogou = [](const std::string& blocks) { return "<div id=\"main\">" + blocks + "</div>"; };
    struct Case {
        const char* name;
        const char* service;
        std::string body;
        long long pageNumber;
        long long place;
    };
    const Case cases[] = {
        {"Baidu right column first never counts", "keyword.baidu",
         baidu("<div id=\"content_right\"><div class=\"result-op c-container\" id=\"1\" mu=\"https://www.example.com/\"></div></div>",
               baiduResult(1, "https://a.cn/") + baiduResult(2, "https://b.cn/") + baiduResult(3, "https://www.example.com/x")),
         1, 3},
        {"Baidu numbers page 2 itself", "keyword.baidu",
         baidu("", baiduResult(11, "https://a.cn/") + baiduResult(12, "https://www.example.com/")), 2, 12},
        {"Baidu's own module in the main column is a place", "keyword.baidu",
         baidu("", baiduResult(1, "https://a.cn/") + baiduResult(2, "http://2.lightapp.baidu.com/", "result-op c-container")
                       + baiduResult(3, "https://www.example.com/")),
         1, 3},
        {"Baidu advertisements are no places", "keyword.baidu",
         baidu("", "<div class=\"result c-container\" id=\"3001\" data-tuiguang=\"1\" mu=\"https://www.example.com/\"></div>"
                       + baiduResult(1, "https://a.cn/")
                       + "<div class=\"c-container\" id=\"3002\" mu=\"https://www.example.com/\"><span>广告</span></div>"
                       + baiduResult(2, "https://www.example.com/")),
         1, 2},
        {"Baidu entry without a number takes its order", "keyword.baidu",
         baidu("", baiduResult(1, "https://a.cn/") + "<div class=\"result c-container\" mu=\"https://www.example.com/\"></div>"), 2, 12},
        {"Baidu link redirect alone is no address", "keyword.baidu",
         baidu("", "<div class=\"result c-container\" id=\"1\"><h3><a href=\"http://www.baidu.com/link?url=example.com\">x</a></h3></div>"),
         1, 0},
        {"Baidu mu in either order", "keyword.baidu",
         baidu("", "<div mu=\"https://www.example.com/\" id=\"1\" class=\"c-container result\"></div>"), 1, 1},
        {"Sogou data-url and citeurl, no cite", "keyword.sogou",
         sogou("<div class=\"vrwrap\"><h3><a href=\"/link?url=a\">a</a></h3><div data-url=\"https://a.cn/x\"></div>"
               "<div class=\"citeurl\"><span>a.cn/x</span></div></div>"
               "<div class=\"vrwrap\"><h3><a href=\"/link?url=b\">b</a></h3><div data-url=\"https://www.example.com/p\"></div></div>"),
         1, 2},
        {"Sogou citeurl alone, name before the host", "keyword.sogou",
         sogou("<div class=\"rb\"><h3><a href=\"/link?url=a\">example.com 首页</a></h3><div class=\"citeurl\"><span>站点 - a.cn/...</span>"
               "<span class=\"cite-date\">- 2026-1-1</span></div></div>"
               "<div class=\"rb\"><h3><a href=\"/link?url=b\">b</a></h3><div class=\"citeurl\"><span>名称</span><i>-</i>"
               "<span>www.example.com </span><span class=\"cite-date\">- 2026-1-1</span></div></div>"),
         3, 22},
        {"Sogou block without an address never borrows the next one's", "keyword.sogou",
         sogou("<div class=\"vrwrap\"><h3><a href=\"/link?url=a\">a</a></h3><img src=\"/a.jpg\"></div>"
               "<div class=\"vrwrap\"><h3><a href=\"/link?url=b\">b</a></h3><cite>www.example.com/ - 2021-1-1</cite></div>"),
         1, 2},
        {"Sogou advertisements and boxes of searches are no places", "keyword.sogou",
         "<div id=\"main\"><div class=\"sponsored\"><div class=\"vrwrap\"><h3><a href=\"/bill\">ad</a></h3><cite>www.example.com</cite>"
         "</div></div><div class=\"vrwrap middle-better-hintBox\"><div class=\"vrTitle\">大家还在搜</div><a>example.com</a></div>"
         "<div class=\"rb\"><h3><a href=\"/link?url=b\">b</a></h3><cite>www.example.com/</cite></div></div>",
         1, 1},
        {"Sogou right column is no result", "keyword.sogou",
         "<div id=\"right\"><div class=\"vrwrap\"><h3>x</h3><cite>www.example.com</cite></div></div>"
         + sogou("<div class=\"vrwrap\"><h3><a href=\"/link?url=b\">b</a></h3><cite>a.cn/</cite></div>"),
         1, 0},
        {"Bing unwrapped", "keyword.bing", bing(bingResult("class=\"b_algo\"", other) + bingResult("data-x=\"1\" class=\"b_algo\"", wrapped)), 1, 2},
        {"Bing advertisement and answer box are no places", "keyword.bing",
         bing("<li class=\"b_ad\"><ul><li><h2><a href=\"https://www.example.com/\">ad</a></h2></li></ul></li>"
              + bingResult("class=\"b_algo\"", other)
              + "<li class=\"b_ans\"><h2><a href=\"https://www.example.com/\">answer</a></h2></li>"
              + bingResult("class=\"b_algo\"", wrapped)),
         2, 12},
        {"Bing plain link", "keyword.bing", bing("<li class=\"b_algo\"><h2><a href=\"https://www.example.com/\">x</a></h2></li>"), 1, 1},
        {"Bing says there are none", "keyword.bing", bing("<li class=\"b_no\"><h1>There are no results for x</h1></li>"), 1, 0},
        {"Baidu says there are none", "keyword.baidu", "<div id=\"content_left\"><div class=\"nors\">抱歉</div></div>", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queries::keywordPlaceOnPage(service(c.service), "example.com", page(c.body), c.pageNumber), c.place);
    }
}

TEST(CurrentProfile, AKeywordPageNotUnderstoodIsNoPlace)
{
    for (const char* name : {"keyword.baidu", "keyword.sogou", "keyword.bing"}) {
        for (const std::string& body : {std::string(), std::string("<main><section class=\"card\"><a href=\"https://www.example.com/\">"
                                                                   "example.com</a></section></main>")}) {
            SCOPED_TRACE(std::string(name) + " " + body);
            try {
                queries::keywordPlaceOnPage(service(name), "example.com", page(body), 1);
                ADD_FAILURE() << "read as a place";
            } catch (const fetch::UnrecognisedPage& e) {
                EXPECT_EQ(std::string(e.what()), std::string(name) + ": page not understood: no result entries and no statement of no results");
            }
        }
    }
}

TEST(CurrentProfile, TrancoGivesTheNewestDatesRank)
{
    struct Case {
        const char* name;
        std::string json;
        std::string shown;
    };
    const Case cases[] = {
        {"newest of unsorted dates", R"({"domain":"a.cn","ranks":[{"date":"2026-12-09","rank":90},{"date":"2026-12-10","rank":85},{"date":"2026-12-01","rank":99}]})", "85"},
        {"one date", R"({"domain":"a.cn","ranks":[{"date":"2026-12-10","rank":1}]})", "1"},
        {"no rank", R"({"domain":"a.cn","ranks":[]})", "未上榜"},
        {"odd entries skipped", R"({"ranks":[{"date":"2026-12-11"},7,{"date":"2026-12-10","rank":12}]})", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(queries::alexaRankOf(service(profiles::kAlexaRank), c.json), c.shown);
    }
    for (const char* bad : {"", "<html>", "[]", R"({"domain":"a.cn"})", R"({"ranks":{}})", R"({"ranks":[{"date":"x","rank":"1"}]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(queries::alexaRankOf(service(profiles::kAlexaRank), bad), fetch::MissingFigure);
    }
}

TEST(CurrentProfile, AnswersAreDecodedByTheCharsetTheyDeclare)
{
    const std::string chinese = "\xe4\xb8\xad"; // 中
    EXPECT_EQ(fetch::decodeDeclared(chinese, "text/html; charset=utf-8"), chinese);
    EXPECT_EQ(fetch::decodeDeclared(chinese, ""), chinese);
    EXPECT_EQ(fetch::decodeDeclared("\xd6\xd0", "text/html; Charset=GBK"), chinese);
    EXPECT_EQ(fetch::decodeDeclared("<meta charset=\"gb2312\">\xd6\xd0", "text/html"), "<meta charset=\"gb2312\">" + chinese);
    EXPECT_EQ(fetch::decodeDeclared("\xe9", "text/plain; charset=ISO-8859-1"), "\xc3\xa9");
}

namespace {

// The stand-in's current world over TLS, as scripts/run arranges it, with the current
// base active.
class CurrentWorld : public ::testing::Test {
protected:
    CurrentWorld()
    {
        m_authority.writeCertificate(m_folder.path() / "ca.pem");
        net::addTrustAnchorFile((m_folder.path() / "ca.pem").string());
        net::clearConnectToRules();
        net::addConnectToRules({{"", "443", "127.0.0.1", std::to_string(m_server.tlsPort())},
                                {"", "", "127.0.0.1", std::to_string(m_server.port())}});
        profiles::setActiveProfile(current());
        // Pages not understood are kept in the cache folder: this test's own.
        if (const char* cache = std::getenv("XDG_CACHE_HOME"))
            m_cacheBefore = cache;
        setenv("XDG_CACHE_HOME", (m_folder.path() / "cache").c_str(), 1);
    }
    ~CurrentWorld() override
    {
        net::clearConnectToRules();
        profiles::setActiveProfile(profiles::defaultProfile());
        if (m_cacheBefore)
            setenv("XDG_CACHE_HOME", m_cacheBefore->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }

    void use(const std::string& userText)
    {
        profiles::setActiveProfile(profiles::loadProfile(profiles::currentProfileText(), userText, "engines.toml"));
    }

    // The requests made to host since the last clearRequests.
    std::size_t requestsTo(std::string_view host) const
    {
        const auto all = m_server.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const standin::Request& r) { return r.host == host; }));
    }

    kaldrani::testing::TempFolder m_folder;
    std::optional<std::string> m_cacheBefore;
    standin::StandinAuthority m_authority;
    standin::StandinServer m_server{{.authority = &m_authority, .redirectToHttps = true, .world = standin::World::Current}};
};

} // namespace

TEST_F(CurrentWorld, LiveCountsAreRealRetiredOnesAreNotAsked)
{
    for (const char* domain : {"example.com", "kaldrani-demo.cn", "example.org"}) {
        SCOPED_TRACE(domain);
        const standin::OverviewFigures f = standin::overviewFigures(domain);
        struct Case {
            SearchEngine engine;
            std::int64_t count;
        };
        for (const Case c : {Case{SearchEngine::Baidu, f.indexed[0]}, Case{SearchEngine::Sogou, f.indexed[3]},
                             Case{SearchEngine::Bing, f.indexed[6]}}) {
            const auto count = queries::QueryEngineCount(c.engine, CountKind::Indexed, domain);
            EXPECT_EQ(count, (fetch::Outcome<std::string>{std::to_string(c.count), {}})) << engineLabel(c.engine);
        }
    }
    m_server.clearRequests();
    const auto yahoo = queries::QueryEngineCount(SearchEngine::Yahoo, CountKind::Indexed, "example.com");
    EXPECT_EQ(yahoo, (fetch::Outcome<std::string>{"0", fetch::Failure{fetch::FailureKind::Retired, "retired: 2013-09: Yahoo China closed"}}));
    const auto pageRank = queries::QueryPageRank("example.com");
    EXPECT_EQ(pageRank.kind(), fetch::FailureKind::Retired);
    EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(CurrentWorld, TrancoRankOrNotRankedAndOneRequestASecond)
{
    const auto ranked = queries::QueryAlexaRank("example.com");
    ASSERT_TRUE(standin::trancoRank("example.com"));
    EXPECT_EQ(ranked, (fetch::Outcome<std::string>{std::to_string(*standin::trancoRank("example.com")), {}}));
    const auto unranked = queries::QueryAlexaRank("unranked-site.cn");
    EXPECT_EQ(unranked, (fetch::Outcome<std::string>{"未上榜", {}}));

    // The two asks above and this one start a second apart at least.
    queries::QueryAlexaRank("example.org");
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const standin::Request& r : m_server.requests())
        if (r.host == "tranco-list.eu") {
            times.push_back(r.received);
            EXPECT_NE(r.header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
        }
    // Measured where the requests arrive, each after its own handshake: a loose bound, far
    // above the few milliseconds three unspaced asks take.
    ASSERT_EQ(times.size(), 3u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(500));
    EXPECT_GE(times[2] - times[0], std::chrono::milliseconds(1500));
}

TEST_F(CurrentWorld, RefusalsByRedirectAreBlockedFollowedOrNot)
{
    struct Case {
        const char* name;
        const char* user;
        SearchEngine engine;
    };
    // Without a browser's User-Agent the stand-in refuses as the engines do: Baidu and Sogou
    // by a redirect to their verification page, Bing by its challenge page.
    const Case cases[] = {
        {"Baidu, followed", "[count.baidu.indexed]\nuser_agent = \"\"\n", SearchEngine::Baidu},
        {"Baidu, not followed", "[count.baidu.indexed]\nuser_agent = \"\"\nfollow_redirects = false\n", SearchEngine::Baidu},
        {"Sogou, followed", "[count.sogou.indexed]\nuser_agent = \"curl/8\"\n", SearchEngine::Sogou},
        {"Sogou, not followed", "[count.sogou.indexed]\nuser_agent = \"\"\nfollow_redirects = false\n", SearchEngine::Sogou},
        {"Bing", "[count.bing.indexed]\nuser_agent = \"\"\n", SearchEngine::Bing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.user);
        const auto count = queries::QueryEngineCount(c.engine, CountKind::Indexed, "example.com");
        EXPECT_EQ(count, (fetch::Outcome<std::string>{"0", fetch::Failure{fetch::FailureKind::Blocked, "blocked: verification page", "需要验证"}}));
    }
    // Without the markers a redirect not followed is only a failed status.
    use("[count.baidu.indexed]\nuser_agent = \"\"\nfollow_redirects = false\nblocked = []\n");
    EXPECT_EQ(queries::QueryEngineCount(SearchEngine::Baidu, CountKind::Indexed, "example.com").kind(),
              fetch::FailureKind::Plain);
}

TEST_F(CurrentWorld, KeywordScansFindTheStandinsPlaces)
{
    const std::string keyword = "网站优化";
    const std::string site = "example.com";
    queries::QuietKeywordView view;
    queries::EngineSelection all{};
    all.fill(true);
    const queries::KeywordOutcomes outcomes = queries::runKeywordRanking(view, site, keyword, 1, 5, all);
    for (const SearchEngine e : {SearchEngine::Baidu, SearchEngine::Sogou, SearchEngine::Bing}) {
        SCOPED_TRACE(engineLabel(e));
        const auto place = standin::keywordRank(e, site, keyword);
        EXPECT_EQ(outcomes[engineIndex(e)], (queries::KeywordOutcome{{place.value_or(0)}, std::nullopt}));
        EXPECT_EQ(queries::keywordResultText(e, *view.result(e)), "搜索排名第 " + std::to_string(place.value_or(0)) + " 位");
    }
    for (const SearchEngine e : {SearchEngine::Google, SearchEngine::Yahoo, SearchEngine::Soso, SearchEngine::Youdao}) {
        SCOPED_TRACE(engineLabel(e));
        EXPECT_EQ(queries::keywordKind(*outcomes[engineIndex(e)]), queries::KeywordKind::Off);
        EXPECT_EQ(queries::keywordResultText(e, *view.result(e)), "已停用");
    }
}

// Baidu's and Sogou's pages name 例子.中国 in Unicode, Bing's wrapped links in A-labels.
TEST_F(CurrentWorld, KeywordScansFindAnInternationalSiteInEitherForm)
{
    const std::vector<SearchEngine> asked = {SearchEngine::Baidu, SearchEngine::Sogou, SearchEngine::Bing};
    // A keyword whose pages list the site in all three engines.
    std::string keyword;
    for (const char* k : {"网站优化", "seo", "A++ 教程", "域名", "建站", "关键词", "排名", "主机"})
        if (keyword.empty()
            && std::all_of(asked.begin(), asked.end(), [&](SearchEngine e) { return standin::keywordRank(e, "例子.中国", k); }))
            keyword = k;
    ASSERT_FALSE(keyword.empty());
    queries::EngineSelection all{};
    all.fill(true);
    for (const char* site : {"例子.中国", "xn--fsqu00a.xn--fiqs8s"}) {
        SCOPED_TRACE(site);
        queries::QuietKeywordView view;
        const queries::KeywordOutcomes outcomes = queries::runKeywordRanking(view, site, keyword, 1, 5, all);
        for (const SearchEngine e : asked) {
            SCOPED_TRACE(engineLabel(e));
            const long long place = *standin::keywordRank(e, "例子.中国", keyword);
            EXPECT_EQ(outcomes[engineIndex(e)], (queries::KeywordOutcome{{place}, std::nullopt}));
        }
    }
}

// The stand-in's pages of each kind, through the whole query: a count, a statement that
// there is none, or a failure that says the page was not understood (and keeps the page).
TEST_F(CurrentWorld, CountPagesGiveTheirCountTheirNoughtOrSayTheyWereNotUnderstood)
{
    using E = SearchEngine;
    struct Case {
        const char* name;
        const char* site;
        E engine;
        const char* reason; // empty: the count given
    };
    const Case cases[] = {
        {"Baidu, no results", "nothing-site.cn", E::Baidu, ""},
        {"Bing, no results", "nothing-site.cn", E::Bing, ""},
        {"Sogou, no results said in words nobody knows", "nothing-site.cn", E::Sogou,
         "count.sogou.indexed: page not understood: no count and no statement of no results"},
        {"Baidu, results without a count", "nocount-site.cn", E::Baidu, "count.baidu.indexed: page not understood: results but no count"},
        {"Sogou, results without a count", "nocount-site.cn", E::Sogou, "count.sogou.indexed: page not understood: results but no count"},
        {"Bing, results without a count", "nocount-site.cn", E::Bing, "count.bing.indexed: page not understood: results but no count"},
        {"Baidu, a new structure", "restyled-site.cn", E::Baidu, "count.baidu.indexed: page not understood: no count and no statement of no results"},
        {"Sogou, a new structure", "restyled-site.cn", E::Sogou, "count.sogou.indexed: page not understood: no count and no statement of no results"},
        {"Bing, a new structure", "restyled-site.cn", E::Bing, "count.bing.indexed: page not understood: no count and no statement of no results"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = queries::QueryEngineCount(c.engine, CountKind::Indexed, c.site);
        if (*c.reason == '\0') {
            EXPECT_EQ(count, (fetch::Outcome<std::string>{"0", std::nullopt}));
            continue;
        }
        EXPECT_EQ(count, (fetch::Outcome<std::string>{"0", fetch::Failure{fetch::FailureKind::Unrecognised, c.reason}}));
        const std::string service = profiles::countService(c.engine, CountKind::Indexed);
        const std::string kept = kaldrani::testing::readBytes(m_folder.path() / "cache" / "kaldrani" / "unrecognised" / (service + ".page"));
        EXPECT_TRUE(kept.starts_with(queries::engineCountUrl(c.engine, CountKind::Indexed, c.site) + "\nHTTP/1.1 200 OK\n\n")) << kept.substr(0, 200);
    }
}

TEST_F(CurrentWorld, KeywordScansStopAtNoResultsAndFailOnPagesNotUnderstood)
{
    using E = SearchEngine;
    using K = fetch::FailureKind;
    struct Case {
        const char* name;
        const char* keyword;
        E engine;
        std::optional<K> failure; // none: not found, no failure
        std::size_t pagesAsked;
    };
    const Case cases[] = {
        {"Baidu says there are none: the scan ends", "nothing 网站", E::Baidu, std::nullopt, 1},
        {"Bing says there are none: the scan ends", "nothing 网站", E::Bing, std::nullopt, 1},
        {"Sogou's empty page is not understood", "nothing 网站", E::Sogou, K::Unrecognised, 1},
        {"Baidu, a new structure", "restyled 网站", E::Baidu, K::Unrecognised, 1},
        {"Sogou, a new structure", "restyled 网站", E::Sogou, K::Unrecognised, 1},
        {"Bing, a new structure", "restyled 网站", E::Bing, K::Unrecognised, 1},
        {"Bing's challenge", "one last step", E::Bing, K::Blocked, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearRequests();
        queries::QuietKeywordView view;
        const queries::KeywordOutcome outcome = queries::FindKeywordPosition(c.engine, "example.com", c.keyword, 1, 5, view);
        EXPECT_EQ(outcome.value.position, 0);
        if (c.failure) {
            ASSERT_TRUE(outcome.failed());
            EXPECT_EQ(outcome.kind(), *c.failure) << outcome.why();
        } else {
            EXPECT_FALSE(outcome.failed()) << outcome.why();
        }
        const std::string host = queries::keywordPageUrl(c.engine, c.keyword, 1).substr(8);
        EXPECT_EQ(requestsTo(host.substr(0, host.find('/'))), c.pagesAsked);
    }
    queries::QuietKeywordView view;
    const auto bing = queries::FindKeywordPosition(E::Bing, "example.com", "restyled 网站", 1, 5, view);
    EXPECT_EQ(queries::keywordResultText(E::Bing, bing), "页面无法识别");
    EXPECT_EQ(bing.why(), "keyword.bing: page not understood: no result entries and no statement of no results");
}

// Every listed site on every engine, for several keywords: the places the stand-in gives,
// through right columns, advertisements, answer boxes, Baidu's own numbering and both of
// Sogou's markups, on later pages too.
TEST_F(CurrentWorld, KeywordPlacesHoldOnEveryPageOfEveryStructure)
{
    const std::vector<SearchEngine> asked = {SearchEngine::Baidu, SearchEngine::Sogou, SearchEngine::Bing};
    std::map<SearchEngine, int> beyondFirstPage;
    for (const char* keyword : {"网站优化", "seo", "建站"}) {
        for (const char* site : {"example.com", "kaldrani-demo.cn", "example.org", "example.net", "example.cn"}) {
            queries::EngineSelection only{};
            for (const SearchEngine e : asked)
                only[engineIndex(e)] = true;
            queries::QuietKeywordView view;
            const queries::KeywordOutcomes outcomes = queries::runKeywordRanking(view, site, keyword, 1, 6, only);
            for (const SearchEngine e : asked) {
                SCOPED_TRACE(std::string(engineLabel(e)) + " " + site + " " + keyword);
                const long long place = standin::keywordRank(e, site, keyword).value_or(0);
                EXPECT_EQ(outcomes[engineIndex(e)], (queries::KeywordOutcome{{place}, std::nullopt}));
                beyondFirstPage[e] += place > 10;
            }
        }
    }
    for (const SearchEngine e : asked)
        EXPECT_GT(beyondFirstPage[e], 0) << engineLabel(e);
}
