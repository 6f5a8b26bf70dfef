// A sitemap, a sitemap index or a robots.txt as a hostile site might serve them, gzip-coded
// or not, read within a small bound.
#include "FuzzSupport.h"

#include "core/webmaster/Sitemap.h"

using namespace kaldrani;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes = fuzz::asText(data, size);
    webmaster::SitemapLimits limits;
    limits.maxBytes = 1 << 20;
    try {
        const webmaster::SitemapFile file = webmaster::readSitemap(bytes, limits);
        for (const std::string& loc : file.locs)
            FUZZ_CHECK(!loc.empty());
    } catch (const webmaster::SitemapError&) {
    }
    for (const std::string& named : webmaster::robotsSitemaps(bytes))
        FUZZ_CHECK(!named.empty() && named.find('\n') == std::string::npos && named.find('#') == std::string::npos);
    // The same bytes as every file of a site: bounded whatever they name.
    limits.maxFiles = 8;
    limits.maxUrls = 100;
    const webmaster::SitemapRead read
        = webmaster::readSiteSitemaps("a.cn", limits, [&bytes](const std::string&) { return std::string(bytes); });
    FUZZ_CHECK(read.urls.size() <= limits.maxUrls);
    FUZZ_CHECK(read.sitemaps.size() + read.problems.size() <= limits.maxFiles);
    return 0;
}
