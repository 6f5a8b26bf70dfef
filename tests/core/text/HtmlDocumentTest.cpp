#include "core/text/HtmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaldrani::text {
namespace {

std::vector<std::string> texts(const HtmlDocument& doc, const char* expression, HtmlNode context = {})
{
    std::vector<std::string> out;
    for (const HtmlNode& node : doc.select(XPath(expression), context))
        out.push_back(collapsedSpace(node.text()));
    return out;
}

TEST(HtmlDocument, SelectsByStructureWhereverTheBytesPutIt)
{
    // The side column comes first in the bytes; only the main column's entries count.
    const HtmlDocument doc = HtmlDocument::html(R"(<html><body>
        <div id="side"><div class="result-op" data-n="9">module</div></div>
        <div id="main">
          <div class="result" id="1"><h3><a href="/link?a">first</a></h3></div>
          <div class="ad">advert</div>
          <div class="result c-container" id="2"><h3><a href="/link?b">second &amp; more</a></h3>
        </div></body></html>)");
    const XPath entries("//div[@id='main']/div[contains(concat(' ', normalize-space(@class), ' '), ' result ')]");
    const std::vector<HtmlNode> found = doc.select(entries);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].attribute("id"), "1");
    EXPECT_EQ(found[1].name(), "div");
    // Relative to an entry, as a result's address is read.
    EXPECT_EQ(doc.string(XPath(".//h3/a/@href"), found[1]), "/link?b");
    EXPECT_EQ(texts(doc, ".//a", found[1]), std::vector<std::string>{"second & more"});
    EXPECT_EQ(found[0].attribute("missing"), std::nullopt);
    EXPECT_EQ(doc.string(XPath("count(//div[@id='main']/div)")), "3");
    EXPECT_EQ(doc.string(XPath("//nothing")), "");
}

// Whether an expression finds something, as XPath's boolean() says, whatever it gives.
TEST(HtmlDocument, HoldsAsXPathsBooleanOfWhatTheExpressionGives)
{
    const HtmlDocument doc = HtmlDocument::html("<html><body><div class=\"captcha\"></div><p></p></body></html>");
    struct Case {
        const char* expression;
        bool holds;
    };
    const Case cases[] = {
        {"//div[@class='captcha']", true}, {"//div[@class='b_no']", false}, {"count(//p)", true}, {"count(//li)", false},
        {"string(//p)", false},            {"'text'", true},                {"0 div 0", false},   {"1 = 1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(doc.holds(XPath(c.expression)), c.holds);
    }
    // Relative to a node, as a result's own markers are read.
    EXPECT_TRUE(doc.holds(XPath("self::div"), doc.select(XPath("//div")).front()));
    EXPECT_THROW(doc.holds(XPath("undefined-function()")), MarkupError);
}

TEST(HtmlDocument, RecoversFromBrokenMarkupAsABrowserWould)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* expression;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"unclosed elements", "<ul><li>a<li>b</ul>", "//li", {"a", "b"}},
        {"upper-case tags", "<DIV CLASS=x>A</DIV>", "//div[@class='x']", {"A"}},
        {"unquoted attributes", "<a href=/x data-url=http://e.com/>t</a>", "//a/@data-url", {"http://e.com/"}},
        {"stray end tags", "</div></span><p>p</p>", "//p", {"p"}},
        {"no-break spaces and runs of blanks", "<p>\xc2\xa0 a \n\t b\xc2\xa0</p>", "//p", {"a b"}},
        {"a meta charset is not obeyed", "<meta charset=gbk><p>\xe4\xb8\xad</p>", "//p", {"\xe4\xb8\xad"}},
        {"empty bytes", "", "//p", {}},
        // What follows a NUL is kept, not cut off there.
        {"NUL bytes inside", std::string("<p>a\0b</p>", 10), "//p", {"a b"}},
        {"not markup at all", "just words", "//p", {"just words"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HtmlDocument doc = HtmlDocument::html(c.bytes);
        EXPECT_EQ(texts(doc, c.expression), c.expected);
    }
}

TEST(HtmlDocument, NothingFromOutsideIsFetchedOrExpanded)
{
    // An XML document may declare entities only in a DTD: one is refused before parsing.
    const char* laughs = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><r>&b;</r>)";
    const char* external = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)";
    for (const char* bytes : {laughs, external}) {
        try {
            HtmlDocument::xml(bytes);
            ADD_FAILURE() << "accepted " << bytes;
        } catch (const MarkupError& e) {
            EXPECT_EQ(e.kind(), MarkupError::Kind::Unparsable);
        }
    }
    // An HTML page's own DOCTYPE is only a mark, and an undeclared entity stays text.
    const HtmlDocument page = HtmlDocument::html("<!DOCTYPE html><p>&x; &amp;</p>");
    EXPECT_EQ(texts(page, "//p"), std::vector<std::string>{"&x; &"});
}

TEST(HtmlDocument, XmlIsReadWithItsNamespacesByLocalName)
{
    const HtmlDocument doc = HtmlDocument::xml(R"(<?xml version="1.0" encoding="UTF-8"?>
        <urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">
          <url><loc>https://example.com/a</loc></url><url><loc> https://example.com/b </loc></url>
        </urlset>)");
    EXPECT_EQ(texts(doc, "//*[local-name()='loc']"), (std::vector<std::string>{"https://example.com/a", "https://example.com/b"}));
    for (const char* bad : {"", "<a><b></a>", "plain text"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(HtmlDocument::xml(bad), MarkupError);
    }
}

TEST(HtmlDocument, BoundsHoldOnHostileInput)
{
    HtmlLimits small;
    small.maxBytes = 100;
    try {
        HtmlDocument::html(std::string(101, 'a'), small);
        ADD_FAILURE() << "over the size bound";
    } catch (const MarkupError& e) {
        EXPECT_EQ(e.kind(), MarkupError::Kind::TooLarge);
    }

    // Bytes that are not UTF-8 still give a document.
    EXPECT_NO_THROW(HtmlDocument::html(std::string("\xff\xfe\x00\x01<p>\xc3</p>", 13)).select(XPath("//p")));

    // Deep nesting stops at the parser's own depth bound instead of the stack's.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div>";
    const HtmlDocument nested = HtmlDocument::html(deep);
    EXPECT_LE(std::stoi(nested.string(XPath("count(//div)"))), 300);

    // A short expression that would walk a wide page many times over ends at its bound.
    std::string wide = "<body>";
    for (int i = 0; i < 3000; ++i)
        wide += "<p>x</p>";
    HtmlLimits few;
    few.maxXPathSteps = 100000;
    const HtmlDocument page = HtmlDocument::html(wide, few);
    try {
        page.string(XPath("count(//p[count(//p) > 0])"));
        ADD_FAILURE() << "over the step bound";
    } catch (const MarkupError& e) {
        EXPECT_EQ(e.kind(), MarkupError::Kind::TooCostly);
    }
}

TEST(XPath, ExpressionsThatAreNotXPathAreRefusedWithLibxml2sReason)
{
    const std::string bads[] = {"//div[", "", "//a/@", "foo(", std::string("//a\0b", 5), "$undefined"};
    for (const std::string& bad : bads) {
        SCOPED_TRACE(bad);
        try {
            const XPath compiled(bad);
            // A variable compiles and fails only when evaluated.
            HtmlDocument::html("<p/>").select(compiled);
            ADD_FAILURE() << "accepted";
        } catch (const MarkupError& e) {
            EXPECT_EQ(e.kind(), MarkupError::Kind::BadExpression);
            EXPECT_TRUE(std::string(e.what()).starts_with("XPath: ")) << e.what();
        }
    }
}

} // namespace
} // namespace kaldrani::text
