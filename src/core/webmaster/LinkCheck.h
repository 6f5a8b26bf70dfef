#pragma once

#include "core/fetch/Outcome.h"
#include "core/webmaster/PageLinks.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kaldrani::webmaster {

// One page as fetched for a check: the address asked, where it ended after redirects, its
// status, its X-Robots-Tag values and its text; or why it could not be had.
struct FetchedPage {
    std::string url;
    std::string finalUrl;  // after redirects; equal to url when there were none
    int status = 0;        // the final answer's status; 0 when none came
    std::vector<std::string> robotsHeaders;
    std::string text;      // UTF-8, decoded by the charset the page declares
    std::optional<fetch::Failure> failure;
};

// Bounds of one page fetch and of a whole check.
struct LinkCheckLimits {
    std::size_t maxPageBytes = 4u << 20;
    int maxRedirects = 5;
    int fetchTimeoutMs = 20000;   // one page, redirects included
    int readTimeoutMs = 10000;    // one wait for data
    std::size_t maxPartners = 100;
    std::chrono::seconds runTime{600}; // the whole check; partners left then are not asked
};

// Fetches one page within the limits (over the connect-to rules and proxies as every
// fetch); never raises: a failure is in the page's failure, Blocked for a refusal (403,
// 429, Retry-After).
FetchedPage fetchPage(const std::string& url, const LinkCheckLimits& limits);

using PageFetcher = std::function<FetchedPage(const std::string& url)>;

// What a partner's page does for the site.
enum class Verdict { Linked, Nofollow, Missing, Unreachable, Blocked };

// "linked", "nofollow", "missing", "unreachable", "blocked".
std::string verdictName(Verdict verdict);
// 有反链, 有反链（不传递权重）, 无反链, 无法访问, 被拦截.
std::string verdictText(Verdict verdict);
// The verdict of a name verdictName gives; nothing for another text.
std::optional<Verdict> verdictOf(std::string_view name);

// One partner checked.
struct PartnerResult {
    std::string partner;   // its address, as listed or as found on the site's home page
    Verdict verdict = Verdict::Missing;
    std::vector<std::string> rel; // of the link back chosen
    std::string anchor;
    bool robotsNofollow = false;  // the page's robots rules void its links
    std::string robotsSource;
    int status = 0;
    std::string finalUrl;  // where its redirects ended, when they went elsewhere
    std::size_t outbound = 0;
    std::string reason;    // why it is unreachable or blocked

    bool operator==(const PartnerResult&) const = default;
};

// The verdict of a partner page for site (a host; www., scheme and IDN form do not count).
// The best link back counts: one that passes weight before one that does not.
PartnerResult judgePartner(const std::string& partner, const FetchedPage& page, const std::string& site);

// The partners a home page links to: each other site once, as its home page address, in
// page order, at most max.
std::vector<std::string> partnersOf(const PageLinks& home, const std::string& site, std::size_t max);

// Where a check stands, for a progress bar.
struct LinkCheckProgress {
    std::size_t done = 0;
    std::size_t total = 0;
    std::string asking; // the address being fetched
};

struct LinkCheckOptions {
    // The partners to check; empty: those the site's home page links to.
    std::vector<std::string> partners;
    LinkCheckLimits limits;
    // Fetches a page; unset: fetchPage with the limits.
    PageFetcher fetcher;
    // Told before each fetch and after each partner; on the run's thread.
    std::function<void(const LinkCheckProgress&)> progress;
    // Told each partner's result as it is known; on the run's thread.
    std::function<void(const PartnerResult&)> checked;
};

struct LinkCheckReport {
    std::string site;
    std::string homeUrl;       // the home page read (https first, then http); empty when none
    std::string homeFailure;   // why no home page could be read, when the partners came from it
    bool partnersFromHome = false;
    std::vector<PartnerResult> partners;
    bool stopped = false;      // the run was stopped: what is here is not the whole

    bool allLinked() const;
};

// Checks site's partners: its home page's links to other sites, or options.partners, each
// partner's home page fetched and judged. Never raises for what the network or the pages
// do; a stop ends it early with stopped set.
LinkCheckReport checkPartnerLinks(const std::string& site, const LinkCheckOptions& options);

// One line a partner: ADDRESS TAB VERDICT TAB REL (comma-separated) TAB ANCHOR TAB STATUS
// TAB OUTBOUND, LF; TABs and line breaks in a field become blanks.
std::string linksTsv(const LinkCheckReport& report);

// For a person: a heading, then one indented line a partner.
std::string linksText(const LinkCheckReport& report);

} // namespace kaldrani::webmaster
