#include "core/webmaster/WebAddress.h"

#include <gtest/gtest.h>

namespace {

using namespace kaldrani::webmaster;

TEST(WebAddress, HrefsResolveAsABrowserResolvesThem)
{
    struct Case {
        const char* name;
        const char* base;
        const char* href;
        const char* resolved; // nullptr: no http or https address
    };
    const Case cases[] = {
        {"absolute", "https://a.cn/x/y.html", "http://B.cn/z", "http://b.cn/z"},
        {"scheme-relative takes the page's scheme", "https://a.cn/x/", "//b.cn/", "https://b.cn/"},
        {"rooted", "https://a.cn/x/y.html", "/top", "https://a.cn/top"},
        {"relative to the folder", "https://a.cn/x/y.html", "z.html", "https://a.cn/x/z.html"},
        {"dot segments", "https://a.cn/x/y/", "../../z", "https://a.cn/z"},
        {"above the root stays at it", "https://a.cn/", "../../../z", "https://a.cn/z"},
        {"query only", "https://a.cn/x/y.html?q=1", "?q=2", "https://a.cn/x/y.html?q=2"},
        {"fragment only is the page", "https://a.cn/x/y.html", "#top", "https://a.cn/x/y.html"},
        {"empty is the page", "https://a.cn/x", "", "https://a.cn/x"},
        {"blanks and line breaks dropped", "https://a.cn/", "  https://b.\ncn/\t ", "https://b.cn/"},
        {"backslashes read as slashes", "https://a.cn/", "https:\\\\b.cn\\p", "https://b.cn/p"},
        {"upper-case scheme", "https://a.cn/", "HTTPS://b.cn", "https://b.cn/"},
        {"user information dropped", "https://a.cn/", "http://user:pw@b.cn/", "http://b.cn/"},
        {"default port dropped", "https://a.cn/", "http://b.cn:80/", "http://b.cn/"},
        {"other port kept", "https://a.cn/", "http://b.cn:8080/", "http://b.cn:8080/"},
        {"scheme-only relative", "http://a.cn/x/", "http:y", "http://a.cn/x/y"},
        {"mailto", "https://a.cn/", "mailto:a@b.cn", nullptr},
        {"javascript", "https://a.cn/", "javascript:void(0)", nullptr},
        {"ftp", "https://a.cn/", "ftp://b.cn/", nullptr},
        {"no host", "https://a.cn/", "http:///", nullptr},
        {"a bad port", "https://a.cn/", "http://b.cn:8x/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WebUrl> base = parseWebUrl(c.base);
        ASSERT_TRUE(base);
        const std::optional<WebUrl> got = resolveHref(*base, c.href);
        if (!c.resolved) {
            EXPECT_FALSE(got) << got->text();
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text(), c.resolved);
    }
}

TEST(WebAddress, HostsCompareWithoutWwwCaseOrIdnForm)
{
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"www. ignored", "www.example.com", "example.com", true},
        {"case and a final dot", "EXAMPLE.com.", "example.com", true},
        {"Unicode and A-labels", "例子.中国", "xn--fsqu00a.xn--fiqs8s", true},
        {"www. before an IDN", "www.例子.中国", "xn--fsqu00a.xn--fiqs8s", true},
        {"a subdomain is another site", "blog.example.com", "example.com", false},
        {"a longer name ending alike", "notexample.com", "example.com", false},
        {"the name inside another", "example.com.evil.cn", "example.com", false},
        {"only one www. goes", "www.www.example.com", "example.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(siteKey(c.a) == siteKey(c.b), c.same) << siteKey(c.a) << " / " << siteKey(c.b);
    }
    EXPECT_EQ(siteHost(" https://WWW.Example.com/path?q "), "www.example.com");
    EXPECT_EQ(siteHost("例子.中国"), "例子.中国");
    EXPECT_EQ(siteHost(""), "");
    EXPECT_EQ(percentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
}

} // namespace
