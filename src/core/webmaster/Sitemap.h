#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::webmaster {

// Bounds on reading a site's sitemaps. The protocol allows 50,000 addresses and 50 MB
// (uncompressed) a file; an index names sitemaps, not other indexes.
struct SitemapLimits {
    std::size_t maxBytes = 50u << 20;  // one file, after gzip
    std::size_t maxUrls = 50'000;      // all files together
    std::size_t maxFiles = 50;         // sitemaps and indexes fetched
    int maxDepth = 2;                  // robots.txt or /sitemap.xml, then what an index names, then no deeper
    std::chrono::seconds runTime{120}; // the whole read
    int fetchTimeoutMs = 60000;        // one file
};

// A sitemap that does not read; the message says why ("不是站点地图", "XML: ...").
class SitemapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One sitemap file's content.
struct SitemapFile {
    enum class Kind { UrlSet, Index };
    Kind kind = Kind::UrlSet;
    std::vector<std::string> locs; // the <loc> values, blanks around them dropped, in order
    bool operator==(const SitemapFile&) const = default;
};

// Reads a sitemap or a sitemap index from its bytes, gzip-coded or not. Raises
// SitemapError for bytes over limits.maxBytes (coded or decoded), an XML document that
// does not parse or declares a DTD, and a root that is neither <urlset> nor <sitemapindex>.
SitemapFile readSitemap(std::string_view bytes, const SitemapLimits& limits = {});

// The addresses of the "Sitemap:" lines of a robots.txt, in order (any case, blanks
// around, a "#" comment after).
std::vector<std::string> robotsSitemaps(std::string_view robotsTxt);

// Fetches an address and returns its body's bytes; raises on any failure.
using BytesFetcher = std::function<std::string(const std::string& url)>;

// What a site's sitemaps hold.
struct SitemapRead {
    std::vector<std::string> urls;     // the site's own addresses, each once, in order
    std::vector<std::string> sitemaps; // the files read
    std::vector<std::string> problems; // one line per file that failed: address and why
    std::size_t foreign = 0;           // addresses of other sites, passed over
    bool truncated = false;            // a bound ended the read early
};

// The addresses of site's sitemaps: those robots.txt names (https, then http), else
// /sitemap.xml, and the sitemaps their indexes name, within limits. Never raises; a
// fetcher unset fetches over the network.
SitemapRead readSiteSitemaps(const std::string& site, const SitemapLimits& limits = {}, BytesFetcher fetcher = {});

} // namespace kaldrani::webmaster
