// Which result of a keyword scan is the site: by the address's host with the current base,
// by the matched text with the classic one.
#include "core/queries/SiteMatch.h"
#include "core/text/DomainName.h"

#include <gtest/gtest.h>

namespace kaldrani::queries {
namespace {

TEST(SiteMatch, AResultIsTheSiteWhenItsHostIsTheSiteOrUnderIt)
{
    struct Case {
        const char* name;
        const char* site;
        const char* address;
        bool names;
    };
    const Case cases[] = {
        {"the site", "example.com", "https://example.com/", true},
        {"www. on the address", "example.com", "http://www.example.com/a", true},
        {"www. on the site", "www.example.com", "https://example.com", true},
        {"a name under it", "example.com", "https://blog.example.com/x", true},
        {"no scheme, as results show it", "example.com", "www.example.com/path", true},
        {"letter case", "Example.COM", "HTTPS://WWW.EXAMPLE.COM/", true},
        {"a port", "example.com", "https://example.com:8443/", true},
        {"markup around it", "example.com", "www.<b>example</b>.com/a &amp; b", true},
        {"shown with ›", "example.com", "https://www.example.com › blog › post", true},
        {"a final dot", "example.com", "https://example.com./", true},
        {"the name only in the query", "example.com", "https://evil.com/?example.com", false},
        {"the name as a label of another", "example.com", "https://example.com.evil.com/", false},
        {"the name at the end of a label", "example.com", "https://evilexample.com/", false},
        {"a longer TLD", "example.com", "https://example.community/", false},
        {"the name as user information", "example.com", "https://example.com@evil.com/", false},
        {"the name as user and password", "example.com", "https://example.com:pw@evil.com/", false},
        {"the name in the path", "example.com", "https://evil.com/example.com", false},
        {"a parent is not the site", "blog.example.com", "https://example.com/", false},
        {"www. is no site of its own", "www.com", "https://example.com/", false},
        {"www.com is one", "www.com", "https://www.com/", true},
        {"no address at all", "example.com", "", false},
        {"IDN: Unicode site, A-label address", "例子.中国", "https://www.xn--fsqu00a.xn--fiqs8s/", true},
        {"IDN: A-label site, Unicode address", "xn--fsqu00a.xn--fiqs8s", "http://例子.中国/a", true},
        {"IDN: a name under it, in Unicode", "例子.中国", "https://博客.例子.中国/", true},
        {"IDN: another name", "例子.中国", "https://公司.中国/", false},
        {"a typed path begins the address's", "example.com/blog", "https://example.com/blog/post", true},
        {"another path", "example.com/blog", "https://example.com/shop", false},
        {"a typed port must be the address's", "example.com:8080", "https://example.com/", false},
        {"the same port", "example.com:8080", "http://example.com:8080/", true},
        {"an underscore", "my_site.example", "https://my_site.example/", true},
        {"a name of one label", "intranet", "http://wiki.intranet/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addressNamesSite(siteToFind(c.site, SiteRule::ByHost), c.address), c.names);
    }
    EXPECT_EQ(hostOfAddress("https://user:pw@例子.中国:443/x"), "xn--fsqu00a.xn--fiqs8s");
    EXPECT_EQ(hostOfAddress("//cdn.example.com/a"), "cdn.example.com");
    EXPECT_EQ(hostOfAddress("[2001:db8::1]:443/"), "2001:db8::1");
}

TEST(SiteMatch, TheClassicRuleKeepsTheContainmentTestAndEveryTypedText)
{
    struct Case {
        const char* name;
        const char* site;
        const char* matched;
        bool names;
    };
    const Case cases[] = {
        {"contained", "example.com", "<a href=\"http://www.example.com/\">", true},
        {"contained anywhere, as it always was", "example.com", "https://evil.com/?example.com", true},
        {"either form of an IDN", "例子.中国", "www.xn--fsqu00a.xn--fiqs8s", true},
        {"a text that is no name, as typed", "my site", "<cite>MY SITE</cite>", true},
        {"not there", "example.com", "example.org", false},
        {"an empty site is found nowhere", "", "anything", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addressNamesSite(siteToFind(c.site, SiteRule::Contains), c.matched), c.names);
    }
}

TEST(SiteMatch, EveryNameTheEarlierVersionsTookIsTakenOrRefusedWithTheReason)
{
    struct Case {
        const char* site;
        const char* problem; // with the host rule; empty: taken
    };
    const Case cases[] = {
        {"", ""},
        {"example.com", ""},
        {"https://www.例子.中国/path?q=1", ""},
        {"under_score.com", ""},
        {"my_site", ""},
        {"localhost", ""},
        {"例子", ""},
        {"exa mple.com", "域名无效：含有空格"},
        {"ex!ample.com", "域名无效：含有不允许的字符“!”"},
        {"example..com", "域名无效：各级不能为空"},
        {"例子_x.中国", "域名无效：含有“_”的名字只能由 ASCII 字符组成"},
        {"example.com:99999", "域名无效：端口“99999”不是 1 到 65535 的数字"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        std::string problem;
        try {
            siteToFind(c.site, SiteRule::ByHost);
        } catch (const text::DomainNameError& e) {
            problem = e.what();
        }
        EXPECT_EQ(problem, c.problem);
        EXPECT_NO_THROW(siteToFind(c.site, SiteRule::Contains)) << "the classic rule takes any text";
    }
}

} // namespace
} // namespace kaldrani::queries
