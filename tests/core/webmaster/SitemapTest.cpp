#include "CurrentPages.h"
#include "core/webmaster/Sitemap.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using namespace kaldrani;
using namespace kaldrani::webmaster;

std::string urlset(const std::vector<std::string>& locs, const std::string& ns = "http://www.sitemaps.org/schemas/sitemap/0.9")
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><urlset xmlns=\"" + ns + "\">";
    for (const std::string& l : locs)
        out += "<url><loc> " + l + " </loc></url>";
    return out + "</urlset>";
}

std::string index(const std::vector<std::string>& locs)
{
    std::string out = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (const std::string& l : locs)
        out += "<sitemap><loc>" + l + "</loc></sitemap>";
    return out + "</sitemapindex>";
}

TEST(Sitemap, FilesReadIntoTheirAddresses)
{
    struct Case {
        const char* name;
        std::string bytes;
        SitemapFile::Kind kind;
        std::vector<std::string> locs;
        const char* error; // a part of SitemapError's message, or nullptr
    };
    const Case cases[] = {
        {"a urlset", urlset({"https://a.cn/1", "https://a.cn/2"}), SitemapFile::Kind::UrlSet, {"https://a.cn/1", "https://a.cn/2"}, nullptr},
        {"an index", index({"https://a.cn/s1.xml"}), SitemapFile::Kind::Index, {"https://a.cn/s1.xml"}, nullptr},
        {"gzip-coded", standin::gzipped(urlset({"https://a.cn/z"})), SitemapFile::Kind::UrlSet, {"https://a.cn/z"}, nullptr},
        {"no namespace", "<urlset><url><loc>https://a.cn/n</loc></url></urlset>", SitemapFile::Kind::UrlSet, {"https://a.cn/n"}, nullptr},
        {"a prefixed namespace", "<s:urlset xmlns:s=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><s:url><s:loc>https://a.cn/p</s:loc></s:url></s:urlset>",
         SitemapFile::Kind::UrlSet, {"https://a.cn/p"}, nullptr},
        {"entities decoded", urlset({"https://a.cn/?a=1&amp;b=2"}), SitemapFile::Kind::UrlSet, {"https://a.cn/?a=1&b=2"}, nullptr},
        {"an image loc is not a page", "<urlset xmlns:image=\"i\"><url><loc>https://a.cn/p</loc><image:image><image:loc>https://a.cn/i.png</image:loc></image:image></url></urlset>",
         SitemapFile::Kind::UrlSet, {"https://a.cn/p"}, nullptr},
        {"an empty urlset", urlset({}), SitemapFile::Kind::UrlSet, {}, nullptr},
        {"cut off", "<urlset><url><loc>https://a.cn/", SitemapFile::Kind::UrlSet, {}, "XML"},
        {"a DTD is refused", "<!DOCTYPE urlset [<!ENTITY x \"y\">]><urlset><url><loc>&x;</loc></url></urlset>", SitemapFile::Kind::UrlSet, {}, "XML"},
        {"an HTML page", "<html><body>404</body></html>", SitemapFile::Kind::UrlSet, {}, "不是站点地图"},
        {"a broken gzip", std::string("\x1f\x8b\x08\x00garbage", 11), SitemapFile::Kind::UrlSet, {}, "gzip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error) {
            try {
                readSitemap(c.bytes);
                ADD_FAILURE() << "read";
            } catch (const SitemapError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        const SitemapFile file = readSitemap(c.bytes);
        EXPECT_EQ(file.kind, c.kind);
        EXPECT_EQ(file.locs, c.locs);
    }
}

TEST(Sitemap, TooLargeBeforeOrAfterGzipIsRefused)
{
    SitemapLimits limits;
    limits.maxBytes = 64 * 1024;
    std::vector<std::string> many(5000, "https://a.cn/page-with-a-long-name");
    const std::string big = urlset(many);
    ASSERT_GT(big.size(), limits.maxBytes);
    EXPECT_THROW(readSitemap(big, limits), SitemapError);
    const std::string bomb = standin::gzipped(big);
    ASSERT_LT(bomb.size(), limits.maxBytes);
    EXPECT_THROW(readSitemap(bomb, limits), SitemapError);
}

TEST(Sitemap, RobotsLinesNameTheSitemaps)
{
    EXPECT_EQ(robotsSitemaps("User-agent: *\r\nDisallow: /a\r\nSITEMAP: https://a.cn/s.xml # main\n  sitemap:https://a.cn/t.xml\n"
                             "Sitemap:\n# Sitemap: https://a.cn/commented.xml\n"),
              (std::vector<std::string>{"https://a.cn/s.xml", "https://a.cn/t.xml"}));
}

TEST(Sitemap, ASiteIsReadThroughItsIndexesWithinTheBounds)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files; // absent: the fetch fails
        SitemapLimits limits;
        std::vector<std::string> urls;
        std::size_t problems;
        std::size_t foreign;
        bool truncated;
    };
    const std::string r = "https://a.cn/robots.txt";
    const Case cases[] = {
        {"robots.txt names an index of a gzip, a plain, a broken and a missing sitemap",
         {{r, "Sitemap: https://a.cn/i.xml"},
          {"https://a.cn/i.xml", index({"https://a.cn/g.xml.gz", "https://a.cn/p.xml", "https://a.cn/b.xml", "https://a.cn/none.xml"})},
          {"https://a.cn/g.xml.gz", standin::gzipped(urlset({"https://a.cn/1", "https://a.cn/2"}))},
          {"https://a.cn/p.xml", urlset({"https://www.a.cn/3", "https://a.cn/1", "https://b.cn/x", "ftp://a.cn/f"})},
          {"https://a.cn/b.xml", "<urlset><url>"}},
         {}, {"https://a.cn/1", "https://a.cn/2", "https://www.a.cn/3"}, 2, 2, false},
        {"no robots.txt: /sitemap.xml", {{"https://a.cn/sitemap.xml", urlset({"https://a.cn/s"})}}, {}, {"https://a.cn/s"}, 0, 0, false},
        {"https fails: http's /sitemap.xml", {{"http://a.cn/sitemap.xml", urlset({"http://a.cn/h"})}}, {}, {"http://a.cn/h"}, 0, 0, false},
        {"an index naming itself is read once",
         {{r, "Sitemap: https://a.cn/i.xml"}, {"https://a.cn/i.xml", index({"https://a.cn/i.xml", "https://a.cn/p.xml"})},
          {"https://a.cn/p.xml", urlset({"https://a.cn/p"})}},
         {}, {"https://a.cn/p"}, 0, 0, false},
        {"an index under an index is too deep",
         {{r, "Sitemap: https://a.cn/i.xml"}, {"https://a.cn/i.xml", index({"https://a.cn/j.xml"})},
          {"https://a.cn/j.xml", index({"https://a.cn/p.xml"})}, {"https://a.cn/p.xml", urlset({"https://a.cn/p"})}},
         {}, {}, 1, 0, false},
        {"at most maxUrls", {{"https://a.cn/sitemap.xml", urlset({"https://a.cn/1", "https://a.cn/2", "https://a.cn/3"})}},
         {.maxUrls = 2}, {"https://a.cn/1", "https://a.cn/2"}, 0, 0, true},
        {"at most maxFiles",
         {{r, "Sitemap: https://a.cn/1.xml\nSitemap: https://a.cn/2.xml"}, {"https://a.cn/1.xml", urlset({"https://a.cn/1"})},
          {"https://a.cn/2.xml", urlset({"https://a.cn/2"})}},
         {.maxFiles = 1}, {"https://a.cn/1"}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SitemapRead read = readSiteSitemaps("a.cn", c.limits, [&c](const std::string& url) {
            const auto it = c.files.find(url);
            if (it == c.files.end())
                throw std::runtime_error("HTTP/1.1 404 Not Found");
            return it->second;
        });
        EXPECT_EQ(read.urls, c.urls);
        EXPECT_EQ(read.problems.size(), c.problems);
        EXPECT_EQ(read.foreign, c.foreign);
        EXPECT_EQ(read.truncated, c.truncated);
    }
}

} // namespace
