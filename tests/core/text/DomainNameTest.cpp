#include "core/text/DomainName.h"

#include <gtest/gtest.h>

namespace kaldrani::text {
namespace {

TEST(DomainName, EitherFormGivesBoth)
{
    struct Case {
        const char* name;
        const char* typed;
        const char* unicode;
        const char* ascii;
    };
    const Case cases[] = {
        {"Unicode", "例子.中国", "例子.中国", "xn--fsqu00a.xn--fiqs8s"},
        {"A-labels", "xn--fsqu00a.xn--fiqs8s", "例子.中国", "xn--fsqu00a.xn--fiqs8s"},
        {"A-labels in capitals", "XN--FSQU00A.XN--FIQS8S", "例子.中国", "xn--fsqu00a.xn--fiqs8s"},
        {"mixed forms", "公司.xn--io0a7i", "公司.网络", "xn--55qx5d.xn--io0a7i"},
        {"ASCII in capitals", "Example.COM", "example.com", "example.com"},
        {"blanks and a final dot", "  example.com. ", "example.com", "example.com"},
        {"ideographic full stop", "例子。中国", "例子.中国", "xn--fsqu00a.xn--fiqs8s"},
        // The transitional rules would make ß "ss" and send another name.
        {"sharp s kept", "faß.de", "faß.de", "xn--fa-hia.de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DomainForms forms = domainForms(c.typed);
        EXPECT_EQ(forms.unicode, c.unicode);
        EXPECT_EQ(forms.ascii, c.ascii);
    }
}

// The reason is the user's, in Chinese: libidn2's English never reaches it.
TEST(DomainName, InvalidNamesAreRefusedWithAReason)
{
    struct Case {
        const char* name;
        std::string typed;
        const char* reason = nullptr; // nullptr: any reason of ours
    };
    const Case cases[] = {
        {"empty", "", "域名无效：没有输入域名"},
        {"blanks only", "   "},
        {"one label", "localhost", "域名无效：至少需要两级，且各级不能为空"},
        {"empty label", "a..com"},
        {"blank inside", "a b.com", "域名无效：含有空格"},
        {"underscore", "a_b.com", "域名无效：含有不允许的字符“_”"},
        {"a character no name holds", "a!b.com", "域名无效：含有不允许的字符“!”"},
        {"control", "a\r\nb.com", "域名无效：含有控制字符"},
        {"NUL", std::string("a\0b.com", 7)},
        {"bad UTF-8", "\xff\xfe.com", "域名无效：不是有效的 UTF-8 文字"},
        {"leading hyphen", "-a.com", "域名无效：某一级以连字符开头或结尾"},
        {"A-label that decodes to nothing valid", "xn--abc.com"},
        {"symbol IDNA 2008 disallows", "\xe2\x98\x83.com", "域名无效：含有域名中不允许的字符"},
        {"label over 63 bytes", std::string(64, 'a') + ".com", "域名无效：某一级超过 63 个字符"},
        {"name over 253 bytes", std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "."
                                    + std::string(60, 'd') + "." + std::string(20, 'e') + ".com",
         "域名无效：整个域名超过 253 个字符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            domainForms(c.typed);
            ADD_FAILURE() << "accepted";
        } catch (const DomainNameError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("域名无效：", 0), 0u) << e.what();
            if (c.reason != nullptr) {
                EXPECT_STREQ(e.what(), c.reason);
            }
        }
    }
}

// A site or a host to look up may be what a name of the DNS may be but IDNA refuses.
TEST(DomainName, AHostMayHoldAnUnderscoreOrBeOneLabel)
{
    struct Case {
        const char* typed;
        const char* unicode;
        const char* ascii;
    };
    const Case cases[] = {
        {"My_Site.Example", "my_site.example", "my_site.example"},
        {"intranet", "intranet", "intranet"},
        {"例子", "例子", "xn--fsqu00a"},
        {"例子.中国", "例子.中国", "xn--fsqu00a.xn--fiqs8s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const DomainForms forms = hostForms(c.typed);
        EXPECT_EQ(forms.unicode, c.unicode);
        EXPECT_EQ(forms.ascii, c.ascii);
    }
    EXPECT_THROW(hostForms("a_b..c"), DomainNameError);
    EXPECT_THROW(hostForms(std::string(64, '_')), DomainNameError);
    EXPECT_THROW(hostForms("例_子.中国"), DomainNameError);
}

} // namespace
} // namespace kaldrani::text
