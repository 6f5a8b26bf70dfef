#include "core/webmaster/LinkCheck.h"

#include "core/fetch/FailureReason.h"
#include "core/fetch/QueryFetch.h"
#include "core/net/HttpAddress.h"
#include "core/net/HttpClient.h"
#include "core/net/HttpResponseHead.h"
#include "core/net/StopSignal.h"

#include <algorithm>
#include <exception>

namespace kaldrani::webmaster {

namespace {

// Partner pages see a plain browser-like request that says who asks.
constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; Kaldrani link check)";
constexpr int kConnectTimeoutMs = 10000;

std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

bool hasScheme(std::string_view address)
{
    return address.find("://") != std::string_view::npos;
}

} // namespace

FetchedPage fetchPage(const std::string& url, const LinkCheckLimits& limits)
{
    FetchedPage page;
    page.url = url;
    page.finalUrl = url;
    net::THttpClient client;
    client.UserAgent = kUserAgent;
    client.HandleRedirects = true;
    // One more than allowed: reaching it means the chain went on past the bound.
    client.RedirectMaximum = limits.maxRedirects + 1;
    client.ReadTimeout = limits.readTimeoutMs;
    client.ConnectTimeout = kConnectTimeoutMs;
    client.FetchTimeout = limits.fetchTimeoutMs;
    client.MaxBodyBytes = limits.maxPageBytes;
    client.Accept = "text/html, application/xhtml+xml, */*";
    std::string bytes;
    try {
        client.FetchPage(url, bytes);
        page.status = net::parseStatusCode(client.lastStatusLine());
        net::HttpAddress current = net::splitAddress(url);
        for (const std::string& location : client.lastLocations()) {
            page.finalUrl = net::resolveLocation(current, location);
            current = net::splitAddress(page.finalUrl);
        }
        if (static_cast<int>(client.lastLocations().size()) > limits.maxRedirects) {
            page.failure = fetch::Failure{fetch::FailureKind::Plain,
                                          "重定向过多（超过 " + std::to_string(limits.maxRedirects) + " 次）"};
            return page;
        }
        page.robotsHeaders = client.lastHeaders().findAll("X-Robots-Tag");
        page.text = fetch::decodeDeclared(bytes, client.lastContentType());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            std::rethrow_exception(error);
        } catch (const net::HttpStatusError& e) {
            page.status = e.code();
        } catch (...) {
        }
        page.failure = fetch::failureOf(error, limits.readTimeoutMs);
    }
    return page;
}

std::string verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Linked: return "linked";
    case Verdict::Nofollow: return "nofollow";
    case Verdict::Missing: return "missing";
    case Verdict::Unreachable: return "unreachable";
    case Verdict::Blocked: return "blocked";
    }
    return "";
}

std::string verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Linked: return "有反链";
    case Verdict::Nofollow: return "有反链（不传递权重）";
    case Verdict::Missing: return "无反链";
    case Verdict::Unreachable: return "无法访问";
    case Verdict::Blocked: return "被拦截";
    }
    return "";
}

std::optional<Verdict> verdictOf(std::string_view name)
{
    for (const Verdict v : {Verdict::Linked, Verdict::Nofollow, Verdict::Missing, Verdict::Unreachable, Verdict::Blocked})
        if (verdictName(v) == name)
            return v;
    return std::nullopt;
}

PartnerResult judgePartner(const std::string& partner, const FetchedPage& page, const std::string& site)
{
    PartnerResult result;
    result.partner = partner;
    result.status = page.status;
    if (page.finalUrl != page.url)
        result.finalUrl = page.finalUrl;
    if (page.failure) {
        result.verdict = page.failure->kind == fetch::FailureKind::Blocked ? Verdict::Blocked : Verdict::Unreachable;
        result.reason = page.failure->reason;
        return result;
    }
    const std::optional<WebUrl> at = parseWebUrl(page.finalUrl);
    if (!at) {
        result.verdict = Verdict::Unreachable;
        result.reason = "不是 http 或 https 地址";
        return result;
    }
    const PageLinks links = readPageLinks(page.text, *at, page.robotsHeaders);
    result.outbound = links.outbound;
    result.robotsNofollow = links.robotsNofollow;
    result.robotsSource = links.robotsSource;
    const std::string key = siteKey(siteHost(site));
    const PageLink* best = nullptr;
    for (const PageLink& link : links.links)
        if (siteKey(link.url.host) == key && (!best || (best->passesNothing() && !link.passesNothing())))
            best = &link;
    if (!best) {
        result.verdict = Verdict::Missing;
        return result;
    }
    result.rel = best->rel;
    result.anchor = best->anchor;
    result.verdict = best->passesNothing() || links.robotsNofollow ? Verdict::Nofollow : Verdict::Linked;
    return result;
}

std::vector<std::string> partnersOf(const PageLinks& home, const std::string& site, std::size_t max)
{
    const std::string own = siteKey(siteHost(site));
    std::vector<std::string> seen;
    std::vector<std::string> partners;
    for (const PageLink& link : home.links) {
        if (partners.size() >= max)
            break;
        const std::string key = siteKey(link.url.host);
        if (key == own || std::find(seen.begin(), seen.end(), key) != seen.end())
            continue;
        seen.push_back(key);
        partners.push_back(link.url.origin());
    }
    return partners;
}

bool LinkCheckReport::allLinked() const
{
    return homeFailure.empty() && !stopped
           && std::all_of(partners.begin(), partners.end(), [](const PartnerResult& p) { return p.verdict == Verdict::Linked; });
}

LinkCheckReport checkPartnerLinks(const std::string& site, const LinkCheckOptions& options)
{
    LinkCheckReport report;
    report.site = site;
    const LinkCheckLimits& limits = options.limits;
    const auto deadline = std::chrono::steady_clock::now() + limits.runTime;
    const PageFetcher fetcher = options.fetcher ? options.fetcher
                                                : PageFetcher([limits](const std::string& url) { return fetchPage(url, limits); });
    LinkCheckProgress progress;
    const auto tell = [&](const std::string& asking) {
        progress.asking = asking;
        if (options.progress)
            options.progress(progress);
    };
    // A bare host is its home page, over https first, then http.
    const auto fetchEither = [&](const std::string& address) {
        if (hasScheme(address)) {
            tell(address);
            return fetcher(address);
        }
        FetchedPage page;
        for (const char* scheme : {"https://", "http://"}) {
            const std::string url = scheme + address + (address.find('/') == std::string::npos ? "/" : "");
            tell(url);
            page = fetcher(url);
            if (!page.failure || net::stopRequested())
                break;
        }
        return page;
    };

    std::vector<std::string> partners = options.partners;
    if (partners.empty()) {
        report.partnersFromHome = true;
        const std::string host = siteHost(site);
        if (host.empty()) {
            report.homeFailure = "站点地址无效";
            return report;
        }
        const FetchedPage home = fetchEither(host);
        if (net::stopRequested()) {
            report.stopped = true;
            return report;
        }
        const std::optional<WebUrl> at = parseWebUrl(home.finalUrl);
        if (home.failure || !at) {
            report.homeFailure = home.failure ? home.failure->reason : "不是 http 或 https 地址";
            return report;
        }
        report.homeUrl = home.finalUrl;
        partners = partnersOf(readPageLinks(home.text, *at, home.robotsHeaders), host, limits.maxPartners);
    } else if (partners.size() > limits.maxPartners) {
        partners.resize(limits.maxPartners);
    }

    progress.total = partners.size();
    for (const std::string& partner : partners) {
        if (net::stopRequested()) {
            report.stopped = true;
            break;
        }
        PartnerResult result;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.partner = partner;
            result.verdict = Verdict::Unreachable;
            result.reason = "未检查：超出本次检测时限（" + std::to_string(limits.runTime.count()) + " 秒）";
        } else {
            const FetchedPage page = fetchEither(partner);
            if (net::stopRequested()) {
                report.stopped = true;
                break;
            }
            result = judgePartner(partner, page, site);
        }
        report.partners.push_back(result);
        ++progress.done;
        if (options.checked)
            options.checked(result);
        tell({});
    }
    return report;
}

std::string linksTsv(const LinkCheckReport& report)
{
    std::string out;
    for (const PartnerResult& p : report.partners)
        out += oneLine(p.partner) + "\t" + verdictName(p.verdict) + "\t" + oneLine(joined(p.rel, ",")) + "\t"
               + oneLine(p.anchor) + "\t" + (p.status > 0 ? std::to_string(p.status) : std::string()) + "\t"
               + (p.verdict == Verdict::Unreachable || p.verdict == Verdict::Blocked ? std::string()
                                                                                      : std::to_string(p.outbound))
               + "\n";
    return out;
}

std::string linksText(const LinkCheckReport& report)
{
    std::string out = report.site + " 的友情链接";
    if (report.partnersFromHome) {
        if (!report.homeFailure.empty())
            return out + "：无法读取首页（" + oneLine(report.homeFailure) + "）\n";
        out += "（取自首页 " + report.homeUrl + "）";
    } else {
        out += "（自定义列表）";
    }
    out += "：" + std::to_string(report.partners.size()) + " 个\n";
    for (const PartnerResult& p : report.partners) {
        out += "  " + p.partner + "  " + verdictText(p.verdict);
        if (!p.rel.empty())
            out += "  rel=" + joined(p.rel, " ");
        if (p.robotsNofollow)
            out += "  页面 " + p.robotsSource + " 为 nofollow";
        if (!p.anchor.empty())
            out += "  锚文本：" + oneLine(p.anchor);
        if (p.status > 0)
            out += "  HTTP " + std::to_string(p.status);
        if (!p.finalUrl.empty())
            out += "  跳转至 " + oneLine(p.finalUrl);
        if (p.verdict != Verdict::Unreachable && p.verdict != Verdict::Blocked)
            out += "  出站链接 " + std::to_string(p.outbound);
        if (!p.reason.empty())
            out += "  原因：" + oneLine(p.reason);
        out += "\n";
    }
    if (report.stopped)
        out += "  （检测已停止）\n";
    return out;
}

} // namespace kaldrani::webmaster
