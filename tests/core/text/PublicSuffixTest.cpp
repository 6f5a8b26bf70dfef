#include "core/text/BidiControls.h"
#include "core/text/PublicSuffix.h"

#include <gtest/gtest.h>

namespace kaldrani::text {
namespace {

TEST(PublicSuffix, TheDomainIsTakenFromTheListNotFromLabelCounts)
{
    struct Case {
        const char* host;
        const char* registered;  // ICANN section: what a registry holds
        const char* registrable; // the whole list
    };
    const Case cases[] = {
        {"www.example.com", "example.com", "example.com"},
        {"a.b.example.com.cn", "example.com.cn", "example.com.cn"},
        {"www.example.co.uk", "example.co.uk", "example.co.uk"},
        {"shop.example.gov.cn", "example.gov.cn", "example.gov.cn"},
        {"a.b.example.cn", "example.cn", "example.cn"},
        {"xn--fsqu00a.xn--fiqs8s", "xn--fsqu00a.xn--fiqs8s", "xn--fsqu00a.xn--fiqs8s"},
        {"blog.someone.github.io", "github.io", "someone.github.io"},
        {"example.com", "example.com", "example.com"},
        {"com", "com", "com"},
        {"intranet", "intranet", "intranet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(registeredDomain(c.host), c.registered);
        EXPECT_EQ(registrableDomain(c.host), c.registrable);
    }
    EXPECT_TRUE(isPublicSuffix("com.cn"));
    EXPECT_TRUE(isPublicSuffix("com"));
    EXPECT_FALSE(isPublicSuffix("example.com"));
}

TEST(BidiControls, EveryCharacterThatReordersALineIsNeutralised)
{
    EXPECT_EQ(withoutBidiControls("a\u202Eb\u202Ac\u2066d\u2069e\u200Ef\u200Fg\u061Ch"),
              "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg\uFFFDh");
    // Their neighbours in the same blocks, and cut sequences, stay as they are.
    EXPECT_EQ(withoutBidiControls("\u2010\u2030\u2065\u206A\u0627"), "\u2010\u2030\u2065\u206A\u0627");
    EXPECT_EQ(withoutBidiControls("x\xE2\x80"), "x\xE2\x80");
}

} // namespace
} // namespace kaldrani::text
