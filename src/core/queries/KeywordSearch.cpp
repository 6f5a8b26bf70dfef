#include "core/queries/KeywordSearch.h"

#include "core/queries/SiteMatch.h"

#include "core/fetch/QueryFetch.h"
#include "core/profiles/ActiveProfile.h"
#include "core/profiles/ServiceNames.h"
#include "core/net/HttpClient.h"
#include "core/net/TRegExp.h"
#include "core/queries/ResultsPage.h"
#include "core/queries/UnrecognisedPages.h"
#include "core/text/DomainName.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <cctype>
#include <memory>
#include <optional>
#include <vector>

namespace kaldrani::queries {

namespace {

// The full-width comma (U+FF0C) in most texts, the ASCII comma in Sogou's.
constexpr std::string_view kError = "查询出错，请重试!";
constexpr std::string_view kGoogleError = "查询失败，请重试!";
constexpr std::string_view kSogouError = "查询出错,请重试!";

std::atomic<int> g_scanDeadlineMs{180000};

// The end of one engine's scan. Each page's fetch is bounded by what is left of it, so
// the scan ends on time even in the middle of a page.
class ScanDeadline {
public:
    ScanDeadline()
        : m_boundMs(keywordScanDeadlineMs())
        , m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(m_boundMs))
    {
    }

    // The bound for the next page's fetch, at most pageBoundMs. Raises std::runtime_error
    // naming the bound when the scan has no time left.
    int nextFetchBoundMs(int pageBoundMs) const
    {
        // Rounded up, so that the fetch's own clock never ends before the scan's.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            throw expiredError();
        return static_cast<int>(std::min<long long>(left, pageBoundMs));
    }

    bool expired() const { return std::chrono::steady_clock::now() >= m_end; }

    net::NetError expiredError() const
    {
        return {net::NetError::Kind::Deadline,
                "Keyword scan deadline exceeded (" + std::to_string(m_boundMs) + " ms)."};
    }

private:
    int m_boundMs;
    std::chrono::steady_clock::time_point m_end;
};

// Base64 with the URL alphabet ("-", "_"), padding optional; nothing for other text.
std::optional<std::string> base64UrlDecoded(std::string_view text)
{
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '-' || c == '+')
            v = 62;
        else if (c == '_' || c == '/')
            v = 63;
        else if (c == '=')
            break;
        else
            return std::nullopt;
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::string resultAddress(const profiles::Service& service, std::string_view match)
{
    if (service.unwrap.empty())
        return std::string(match);
    const std::optional<std::string> wrapped = net::firstGroup(service.unwrap, match);
    if (!wrapped)
        return std::string(match);
    switch (service.unwrapDecode) {
    case profiles::UnwrapDecode::Base64Url:
        // What does not decode stays as it came: it may still name the site.
        return base64UrlDecoded(*wrapped).value_or(*wrapped);
    case profiles::UnwrapDecode::Percent: return percentDecoded(*wrapped);
    default: return *wrapped;
    }
}

namespace {

// The index of the first match on the page whose address names the site (addressNamesSite),
// or -1. The matches are walked, never gathered: a page can match millions of times.
long long firstHit(const profiles::Service& service, net::TRegExp& regex, std::string_view page, const SiteToFind& site)
{
    long long index = 0, hit = -1;
    regex.forEachMatch(page, [&](std::string_view match, std::size_t) {
        // Most services read the match itself: no copy of it on pages of millions of matches.
        const bool names = service.unwrap.empty() ? addressNamesSite(site, match)
                                                  : addressNamesSite(site, resultAddress(service, match));
        if (names) {
            hit = index;
            return false;
        }
        ++index;
        return true;
    });
    return hit;
}

// What one results page gives a scan.
struct PageFind {
    long long place = 0;   // of the first result that names the site; 0 when none does
    bool lastPage = false; // the page says there are no results: later pages hold none either
};

// Reads the pages of one scan as the service says: by its pattern (one compiled pattern
// for every page) or by the page's structure.
class PageReader {
public:
    explicit PageReader(const profiles::Service& service) : m_service(service)
    {
        if (service.reader == profiles::AnswerReader::Html)
            return;
        m_regex.setMultiline(true);
        m_regex.setGlobal(true);
        m_regex.setPattern(service.pattern);
    }

    // Page number pageNumber (from 1) of the scan. Raises fetch::BlockedPage for a refusal,
    // fetch::UnrecognisedPage for a page read by structure that has neither results nor a
    // statement that there are none, and what the reading raises.
    PageFind find(const std::string& page, long long pageNumber, const SiteToFind& site)
    {
        fetch::checkNotBlocked(m_service, page);
        if (m_service.reader == profiles::AnswerReader::Html)
            return structured(page, pageNumber, site);
        const long long hit = firstHit(m_service, m_regex, page, site);
        return {hit >= 0 ? orderPlace(pageNumber, hit) : 0, false};
    }

private:
    // The place of the index-th result (from 0) of page pageNumber, ten results a page.
    static long long orderPlace(long long pageNumber, long long index) { return (pageNumber - 1) * 10 + index + 1; }

    PageFind structured(const std::string& page, long long pageNumber, const SiteToFind& site)
    {
        const ResultsPage read(m_service, page);
        const std::vector<text::HtmlNode> entries = read.entries();
        if (entries.empty()) {
            if (read.statesNoResults())
                return {0, true};
            throw fetch::UnrecognisedPage(m_service.name
                                          + ": page not understood: no result entries and no statement of no results");
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string address = read.address(entries[i]);
            if (address.empty() || !addressNamesSite(site, resultAddress(m_service, address)))
                continue;
            const long long own = read.place(entries[i]);
            return {own > 0 ? own : orderPlace(pageNumber, static_cast<long long>(i)), false};
        }
        return {};
    }

    const profiles::Service& m_service;
    net::TRegExp m_regex;
};

TermBytes termBytesOf(const profiles::Service& service)
{
    return service.termEncoding == profiles::TermEncoding::Utf8 ? TermBytes::Utf8 : TermBytes::Gbk;
}

std::string pageAddress(const profiles::Service& service, const std::string& encodedTerm, long long page)
{
    return service.url({{"keyword", encodedTerm}, {"page", std::to_string(service.pageValue(page))}});
}

std::shared_ptr<const profiles::Service> serviceFor(SearchEngine engine)
{
    return profiles::activeService(profiles::keywordService(engine));
}

} // namespace

std::string_view keywordFailureText(SearchEngine engine)
{
    switch (engine) {
    case SearchEngine::Google: return kGoogleError;
    case SearchEngine::Sogou: return kSogouError;
    default: return kError;
    }
}

std::string keywordSiteProblem(std::string_view site)
{
    try {
        siteToFind(site, activeSiteRule());
    } catch (const text::DomainNameError& e) {
        return e.what();
    }
    return {};
}

long long keywordPlaceOnPage(const profiles::Service& service, const std::string& site, const std::string& page,
                             long long pageNumber)
{
    return PageReader(service).find(page, pageNumber, siteToFind(site, activeSiteRule())).place;
}

long long keywordHitOnPage(const profiles::Service& service, const std::string& site, const std::string& page)
{
    return keywordPlaceOnPage(service, site, page, 1) - 1;
}

std::string keywordPageUrl(SearchEngine engine, std::string_view keyword, long long page)
{
    const std::shared_ptr<const profiles::Service> service = serviceFor(engine);
    return pageAddress(*service, EncodeQueryTerm(termBytes(termBytesOf(*service), keyword)), page);
}

int keywordScanDeadlineMs()
{
    return g_scanDeadlineMs.load();
}

void setKeywordScanDeadlineMs(int ms)
{
    g_scanDeadlineMs.store(std::max(ms, 1));
}

KeywordOutcome FindKeywordPosition(SearchEngine engine, const std::string& site, const std::string& keyword,
                                   int firstPage, int lastPage, KeywordView& view)
{
    const std::shared_ptr<const profiles::Service> service = serviceFor(engine);
    SiteToFind wanted;
    std::optional<fetch::Failure> refused;
    if (!service->retired.empty())
        refused = fetch::retiredOutcome(KeywordResult{}, service->retired).failure;
    else if (!service->enabled)
        refused = fetch::switchedOff(KeywordResult{}).failure;
    else
        try {
            wanted = siteToFind(site, activeSiteRule());
        } catch (const text::DomainNameError& e) {
            refused = fetch::Failure{fetch::FailureKind::InvalidInput, e.what(), e.what()};
        }
    if (refused) {
        view.setLastPageUrl(engine, {});
        view.setLookupVisible(engine, true);
        return {KeywordResult{}, std::move(refused)};
    }
    const ScanDeadline deadline;
    KeywordResult found;
    std::optional<fetch::Failure> failure;
    std::string pageUrl;
    try {
        // One client and one pattern object serve every page of the scan.
        net::THttpClient client;
        const fetch::QueryFetch how = fetch::fetchSettings(*service);
        fetch::setUpClient(client, how);
        const int pageBoundMs = how.fetchTimeoutMs > 0 ? how.fetchTimeoutMs : std::numeric_limits<int>::max();
        PageReader reader(*service);
        const std::string term = EncodeQueryTerm(termBytes(termBytesOf(*service), keyword));

        // 64 bits, so that a last page of INT_MAX still ends the loop.
        bool ended = false;
        for (long long page = firstPage; page <= lastPage && found.position == 0 && !ended; ++page) {
            pageUrl = pageAddress(*service, term, page);
            view.setProgress(engine, page);
            const int bound = deadline.nextFetchBoundMs(pageBoundMs);
            client.FetchTimeout = bound;
            fetch::QueryAnswer answer;
            try {
                answer = fetch::fetchQueryAnswer(client, pageUrl, how);
            } catch (const net::NetError& e) {
                // The fetch ran out because the scan did: say so, not what the fetch saw. Its
                // own clock may end a hair before the scan's.
                const bool scanBound = bound < pageBoundMs;
                if (deadline.expired() || (scanBound && e.kind() == net::NetError::Kind::Deadline))
                    throw deadline.expiredError();
                throw;
            }
            try {
                const PageFind find = reader.find(answer.page, page, wanted);
                found.position = find.place;
                ended = find.lastPage;
            } catch (const fetch::UnrecognisedPage&) {
                keepUnrecognisedPage(service->name, answer);
                throw;
            }
        }
    } catch (...) {
        failure = fetch::failureOf(std::current_exception(), fetch::readTimeoutOf(*service));
        found = {};
    }
    view.setLastPageUrl(engine, pageUrl);
    view.setLookupVisible(engine, true);
    return {found, std::move(failure)};
}

} // namespace kaldrani::queries
