#include "core/webmaster/Sitemap.h"

#include "core/fetch/FailureReason.h"
#include "core/net/GzipBody.h"
#include "core/net/HttpClient.h"
#include "core/net/NetError.h"
#include "core/net/StopSignal.h"
#include "core/text/Ascii.h"
#include "core/text/HtmlDocument.h"
#include "core/webmaster/WebAddress.h"

#include <algorithm>
#include <deque>
#include <set>

namespace kaldrani::webmaster {

namespace {

BytesFetcher networkFetcher(const SitemapLimits& limits)
{
    return [limits](const std::string& url) {
        net::THttpClient client;
        client.UserAgent = "Mozilla/5.0 (compatible; Kaldrani sitemap reader)";
        client.HandleRedirects = true;
        client.RedirectMaximum = 5;
        client.ReadTimeout = std::min(limits.fetchTimeoutMs, 15000);
        client.ConnectTimeout = 10000;
        client.FetchTimeout = limits.fetchTimeoutMs;
        client.MaxBodyBytes = limits.maxBytes;
        client.Accept = "application/xml, text/xml, text/plain, */*";
        std::string bytes;
        client.FetchPage(url, bytes);
        if (client.lastLocations().size() >= 5)
            throw net::NetError(net::NetError::Kind::Protocol, "重定向过多");
        return bytes;
    };
}

std::string reasonOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SitemapError& e) {
        return e.what();
    } catch (...) {
        return fetch::failureReason(error, 15000);
    }
}

} // namespace

SitemapFile readSitemap(std::string_view bytes, const SitemapLimits& limits)
{
    if (bytes.size() > limits.maxBytes)
        throw SitemapError("超过 " + std::to_string(limits.maxBytes >> 20) + " MiB");
    std::string decoded;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f && static_cast<unsigned char>(bytes[1]) == 0x8b) {
        try {
            decoded = net::gunzipBody(bytes, limits.maxBytes);
        } catch (const net::NetError& e) {
            throw SitemapError(std::string("gzip: ") + e.what());
        }
        bytes = decoded;
    }
    static const text::XPath kRoot("local-name(/*)");
    static const text::XPath kLocs("/*/*[local-name()='url' or local-name()='sitemap']/*[local-name()='loc']");
    try {
        const text::HtmlDocument document = text::HtmlDocument::xml(bytes, {.maxBytes = limits.maxBytes});
        const std::string root = document.string(kRoot);
        SitemapFile file;
        if (root == "sitemapindex")
            file.kind = SitemapFile::Kind::Index;
        else if (root != "urlset")
            throw SitemapError("不是站点地图（根元素为 <" + root.substr(0, 40) + ">）");
        for (const text::HtmlNode& loc : document.select(kLocs)) {
            const std::string value(text::trimView(loc.text()));
            if (!value.empty())
                file.locs.push_back(value);
        }
        return file;
    } catch (const text::MarkupError& e) {
        throw SitemapError(std::string("XML: ") + e.what());
    }
}

std::vector<std::string> robotsSitemaps(std::string_view robotsTxt)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < robotsTxt.size()) {
        const std::size_t end = robotsTxt.find_first_of("\r\n", start);
        std::string_view line = robotsTxt.substr(start, end - start);
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && text::asciiLower(text::trimView(line.substr(0, colon))) == "sitemap") {
            const std::string_view value = text::trimView(line.substr(colon + 1));
            if (!value.empty())
                out.emplace_back(value);
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

SitemapRead readSiteSitemaps(const std::string& site, const SitemapLimits& limits, BytesFetcher fetcher)
{
    SitemapRead read;
    if (!fetcher)
        fetcher = networkFetcher(limits);
    const std::string host = siteHost(site);
    if (host.empty()) {
        read.problems.push_back(site + ": 站点地址无效");
        return read;
    }
    const std::string own = siteKey(host);
    const auto deadline = std::chrono::steady_clock::now() + limits.runTime;

    struct Pending {
        std::string url;
        int depth;
    };
    std::deque<Pending> queue;
    for (const char* scheme : {"https://", "http://"}) {
        try {
            for (const std::string& named : robotsSitemaps(fetcher(scheme + host + "/robots.txt")))
                queue.push_back({named, 1});
            break;
        } catch (...) {
            if (net::stopRequested())
                return read;
        }
    }
    if (queue.empty())
        queue.push_back({"https://" + host + "/sitemap.xml", 1});

    std::set<std::string> seenFiles;
    std::set<std::string> seenUrls;
    std::size_t fetched = 0;
    while (!queue.empty() && !net::stopRequested()) {
        const Pending next = queue.front();
        queue.pop_front();
        if (!seenFiles.insert(next.url).second)
            continue;
        if (fetched >= limits.maxFiles || std::chrono::steady_clock::now() >= deadline) {
            read.truncated = true;
            break;
        }
        ++fetched;
        SitemapFile file;
        try {
            std::string bytes;
            try {
                bytes = fetcher(next.url);
            } catch (...) {
                // The site's own /sitemap.xml over http, when its https one cannot be had.
                if (next.url != "https://" + host + "/sitemap.xml" || net::stopRequested())
                    throw;
                bytes = fetcher("http://" + host + "/sitemap.xml");
            }
            file = readSitemap(bytes, limits);
        } catch (...) {
            read.problems.push_back(next.url + ": " + reasonOf(std::current_exception()));
            continue;
        }
        if (file.kind == SitemapFile::Kind::Index && next.depth >= limits.maxDepth) {
            read.problems.push_back(next.url + ": 索引嵌套过深，未读取");
            continue;
        }
        read.sitemaps.push_back(next.url);
        if (file.kind == SitemapFile::Kind::Index) {
            for (const std::string& named : file.locs)
                queue.push_back({named, next.depth + 1});
            continue;
        }
        for (const std::string& loc : file.locs) {
            const std::optional<WebUrl> url = parseWebUrl(loc);
            if (!url || siteKey(url->host) != own) {
                ++read.foreign;
                continue;
            }
            if (read.urls.size() >= limits.maxUrls) {
                read.truncated = true;
                break;
            }
            if (seenUrls.insert(url->text()).second)
                read.urls.push_back(url->text());
        }
    }
    return read;
}

} // namespace kaldrani::webmaster
