#include "core/webmaster/LinkCheck.h"
#include "core/webmaster/PageLinks.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace kaldrani;
using namespace kaldrani::webmaster;

FetchedPage pageOf(std::string body, std::vector<std::string> robots = {}, std::string url = "https://partner.cn/")
{
    FetchedPage page;
    page.url = url;
    page.finalUrl = url;
    page.status = 200;
    page.text = std::move(body);
    page.robotsHeaders = std::move(robots);
    return page;
}

TEST(PartnerVerdict, EachPartnerPageGetsItsVerdict)
{
    struct Case {
        const char* name;
        const char* site;
        const char* html;
        std::vector<std::string> robots;
        Verdict verdict;
        const char* rel;
        const char* anchor;
    };
    const Case cases[] = {
        {"a plain link", "example.com", R"(<a href="https://example.com/">例子</a>)", {}, Verdict::Linked, "", "例子"},
        {"the other scheme and www.", "example.com", R"(<a href="http://www.example.com">例子</a>)", {}, Verdict::Linked, "", "例子"},
        {"a deep page of the site", "www.example.com", R"(<a href="https://example.com/a/b.html">B</a>)", {}, Verdict::Linked, "", "B"},
        {"A-labels for a Unicode site", "例子.中国", R"(<a href="http://xn--fsqu00a.xn--fiqs8s/">IDN</a>)", {}, Verdict::Linked, "", "IDN"},
        {"Unicode for an A-label site", "xn--fsqu00a.xn--fiqs8s", R"(<a href="http://例子.中国/">IDN</a>)", {}, Verdict::Linked, "", "IDN"},
        {"relative under base href", "example.com",
         R"(<head><base href="https://example.com/blog/"></head><a href="../">back</a>)", {}, Verdict::Linked, "", "back"},
        {"relative without base is the partner's own", "example.com", R"(<a href="/example.com">x</a>)", {}, Verdict::Missing, "", ""},
        {"scheme-relative", "example.com", R"(<a href="//example.com/">x</a>)", {}, Verdict::Linked, "", "x"},
        {"an area of an image map", "example.com", R"(<map><area href="https://example.com/"></map>)", {}, Verdict::Linked, "", ""},
        {"the alt of an image link", "example.com", R"(<a href="https://example.com/"><img src="l.png" alt="标志"></a>)", {}, Verdict::Linked, "", "标志"},
        {"rel nofollow", "example.com", R"(<a rel="nofollow" href="https://example.com/">x</a>)", {}, Verdict::Nofollow, "nofollow", "x"},
        {"rel in upper case among others", "example.com", R"(<a rel="external NOFOLLOW" href="https://example.com/">x</a>)", {}, Verdict::Nofollow, "external,nofollow", "x"},
        {"rel sponsored", "example.com", R"(<a rel="sponsored" href="https://example.com/">x</a>)", {}, Verdict::Nofollow, "sponsored", "x"},
        {"rel ugc", "example.com", R"(<a rel="ugc" href="https://example.com/">x</a>)", {}, Verdict::Nofollow, "ugc", "x"},
        {"rel noopener passes weight", "example.com", R"(<a rel="noopener noreferrer" href="https://example.com/">x</a>)", {}, Verdict::Linked, "noopener,noreferrer", "x"},
        {"a followed link wins over a nofollow one", "example.com",
         R"(<a rel="nofollow" href="https://example.com/">a</a><a href="https://example.com/">b</a>)", {}, Verdict::Linked, "", "b"},
        {"meta robots nofollow", "example.com", R"(<meta name="ROBOTS" content="index,nofollow"><a href="https://example.com/">x</a>)", {}, Verdict::Nofollow, "", "x"},
        {"meta robots none", "example.com", R"(<meta name="robots" content="none"><a href="https://example.com/">x</a>)", {}, Verdict::Nofollow, "", "x"},
        {"meta robots noindex only", "example.com", R"(<meta name="robots" content="noindex"><a href="https://example.com/">x</a>)", {}, Verdict::Linked, "", "x"},
        {"a meta for one robot only", "example.com", R"(<meta name="googlebot" content="nofollow"><a href="https://example.com/">x</a>)", {}, Verdict::Linked, "", "x"},
        {"X-Robots-Tag nofollow", "example.com", R"(<a href="https://example.com/">x</a>)", {"noindex, nofollow"}, Verdict::Nofollow, "", "x"},
        {"X-Robots-Tag for one robot only", "example.com", R"(<a href="https://example.com/">x</a>)", {"googlebot: nofollow"}, Verdict::Linked, "", "x"},
        {"X-Robots-Tag with a date first", "example.com", R"(<a href="https://example.com/">x</a>)", {"unavailable_after: 2030-01-01, nofollow"}, Verdict::Nofollow, "", "x"},
        {"a subdomain is not the site", "example.com", R"(<a href="https://blog.example.com/">x</a>)", {}, Verdict::Missing, "", ""},
        {"a look-alike host", "example.com", R"(<a href="https://example.com.evil.cn/">x</a>)", {}, Verdict::Missing, "", ""},
        {"the name only in the path", "example.com", R"(<a href="https://other.cn/example.com">x</a>)", {}, Verdict::Missing, "", ""},
        {"the name only in text", "example.com", R"(<p>example.com</p><a href="mailto:a@example.com">m</a>)", {}, Verdict::Missing, "", ""},
        {"a link in a comment", "example.com", R"(<!-- <a href="https://example.com/">x</a> -->)", {}, Verdict::Missing, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PartnerResult r = judgePartner("partner.cn", pageOf(c.html, c.robots), c.site);
        EXPECT_EQ(verdictName(r.verdict), verdictName(c.verdict));
        std::string rel;
        for (const std::string& t : r.rel)
            rel += (rel.empty() ? "" : ",") + t;
        EXPECT_EQ(rel, c.rel);
        EXPECT_EQ(r.anchor, c.anchor);
    }
}

TEST(PartnerVerdict, FailuresAreUnreachableOrBlockedWithTheirStatus)
{
    FetchedPage refused = pageOf("");
    refused.status = 429;
    refused.failure = fetch::Failure{fetch::FailureKind::Blocked, "blocked: 429 Too Many Requests"};
    FetchedPage gone = pageOf("");
    gone.status = 404;
    gone.failure = fetch::Failure{fetch::FailureKind::Plain, "HTTP/1.1 404 Not Found"};
    const PartnerResult blocked = judgePartner("p.cn", refused, "example.com");
    EXPECT_EQ(blocked.verdict, Verdict::Blocked);
    EXPECT_EQ(blocked.status, 429);
    const PartnerResult unreachable = judgePartner("p.cn", gone, "example.com");
    EXPECT_EQ(unreachable.verdict, Verdict::Unreachable);
    EXPECT_EQ(unreachable.reason, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(linksTsv({"example.com", "", "", false, {blocked, unreachable}, false}),
              "p.cn\tblocked\t\t\t429\t\np.cn\tunreachable\t\t\t404\t\n");
}

TEST(PartnerVerdict, OutboundLinksAndPartnersOfAHomePage)
{
    const PageLinks home = readPageLinks(R"html(<a href="/about">me</a><a href="https://www.site.cn/x">me too</a>
        <a href="https://a.cn/page">A</a><a href="http://A.cn/">A again</a><a href="https://b.cn">B</a>
        <a href="javascript:go()">J</a><a href="https://c.cn/" rel="nofollow">C</a>)html",
                                         *parseWebUrl("https://site.cn/"));
    EXPECT_EQ(home.outbound, 4u);
    EXPECT_EQ(partnersOf(home, "site.cn", 100), (std::vector<std::string>{"https://a.cn/", "https://b.cn/", "https://c.cn/"}));
    EXPECT_EQ(partnersOf(home, "site.cn", 2).size(), 2u);
}

TEST(PartnerVerdict, AHostilePageIsReadWithinItsBounds)
{
    std::string page = "<html><body>";
    for (std::size_t i = 0; i < kMaxLinksRead + 500; ++i)
        page += "<a href=\"https://x" + std::to_string(i % 50) + ".cn/\">" + std::string(300, 'a') + "</a>";
    // Deep nesting and an unclosed attribute at the end.
    page += std::string(5000, '<') + "div>" + "<a href=\"https://example.com/";
    const PageLinks links = readPageLinks(page, *parseWebUrl("https://p.cn/"));
    EXPECT_EQ(links.links.size(), kMaxLinksRead);
    for (const PageLink& l : links.links)
        EXPECT_LE(l.anchor.size(), kMaxAnchorBytes + 3);
}

TEST(PartnerVerdict, ACheckAsksEachPartnerOverHttpsThenHttpAndKeepsItsBound)
{
    std::map<std::string, FetchedPage> pages;
    pages["https://site.cn/"] = pageOf(R"(<a href="https://a.cn/">A</a><a href="https://b.cn/">B</a><a href="https://c.cn/">C</a>)",
                                       {}, "https://site.cn/");
    pages["https://a.cn/"] = pageOf(R"(<a href="https://site.cn/">S</a>)", {}, "https://a.cn/");
    pages["http://d.cn/"] = pageOf(R"(<a href="http://site.cn/" rel="nofollow">S</a>)", {}, "http://d.cn/");
    std::vector<std::string> asked;
    LinkCheckOptions options;
    options.fetcher = [&](const std::string& url) {
        asked.push_back(url);
        if (const auto it = pages.find(url); it != pages.end())
            return it->second;
        FetchedPage failed;
        failed.url = failed.finalUrl = url;
        failed.failure = fetch::Failure{fetch::FailureKind::Plain, "Socket Error # 111\r\nConnection refused."};
        return failed;
    };
    options.limits.maxPartners = 2;
    const LinkCheckReport fromHome = checkPartnerLinks("site.cn", options);
    EXPECT_EQ(fromHome.homeUrl, "https://site.cn/");
    ASSERT_EQ(fromHome.partners.size(), 2u);
    EXPECT_EQ(fromHome.partners[0].verdict, Verdict::Linked);
    EXPECT_EQ(fromHome.partners[1].verdict, Verdict::Unreachable);
    EXPECT_EQ(asked, (std::vector<std::string>{"https://site.cn/", "https://a.cn/", "https://b.cn/"}));

    asked.clear();
    options.partners = {"d.cn"};
    const LinkCheckReport kept = checkPartnerLinks("site.cn", options);
    ASSERT_EQ(kept.partners.size(), 1u);
    EXPECT_EQ(kept.partners[0].verdict, Verdict::Nofollow);
    EXPECT_EQ(asked, (std::vector<std::string>{"https://d.cn/", "http://d.cn/"}));
    EXPECT_FALSE(kept.allLinked());

    options.partners = {"a.cn", "d.cn"};
    options.limits.runTime = std::chrono::seconds(0);
    const LinkCheckReport late = checkPartnerLinks("site.cn", options);
    ASSERT_EQ(late.partners.size(), 2u);
    EXPECT_EQ(late.partners[1].verdict, Verdict::Unreachable);
    EXPECT_NE(late.partners[1].reason.find("时限"), std::string::npos);
}

} // namespace
