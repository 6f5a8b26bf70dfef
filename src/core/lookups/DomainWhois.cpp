#include "core/lookups/DomainWhois.h"

#include "core/fetch/FailureReason.h"
#include "core/fetch/QueryFetch.h"
#include "core/fetch/SafetyTimeout.h"
#include "core/lookups/RdapBootstrap.h"
#include "core/lookups/WhoisQuery.h"
#include "core/lookups/WhoisServers.h"
#include "core/net/HttpClient.h"
#include "core/net/WhoisClient.h"
#include "core/text/Ascii.h"
#include "core/text/BidiControls.h"
#include "core/text/Encoding.h"
#include "core/text/PublicSuffix.h"

#include <algorithm>

namespace kaldrani::lookups {

namespace {

// Every wait of a lookup, and the whole of each exchange.
constexpr int kDeadlineMs = 30000;

net::WhoisLimits whoisLimits()
{
    return {fetch::safetyReadTimeoutMs(), fetch::safetyReadTimeoutMs(), kDeadlineMs, 1u << 20};
}

// One RDAP answer's bytes ([rfc7480] 4.2: the Accept line; redirects followed, as a
// registry may send the client to where the record lives, but never from https to http:
// the bootstrap and the records are only as good as the way they came).
std::string fetchRdap(const std::string& url, const char* accept)
{
    net::THttpClient client;
    client.UserAgent = "kaldrani";
    client.Accept = accept;
    client.HandleRedirects = true;
    client.RedirectMaximum = 5;
    client.RefuseDowngrade = true;
    client.ReadTimeout = fetch::safetyReadTimeoutMs();
    client.ConnectTimeout = fetch::safetyReadTimeoutMs();
    client.FetchTimeout = kDeadlineMs;
    client.AllowCookies = false;
    std::string body;
    try {
        client.FetchPage(url, body);
    } catch (const net::NetError& e) {
        const std::vector<std::string>& locations = client.lastLocations();
        if (e.kind() == net::NetError::Kind::Protocol && !locations.empty()
            && text::asciiLower(locations.back()).starts_with("http://"))
            throw fetch::KindedFailure(fetch::FailureKind::Plain, e.what(), "服务器要求改用不加密的 http，已拒绝");
        throw;
    }
    return body;
}

std::string lastLabel(const std::string& ascii)
{
    return ascii.substr(ascii.rfind('.') + 1);
}

std::string bothForms(const text::DomainForms& name)
{
    return name.unicode + "（" + text::asciiUpper(name.ascii) + "）";
}

// The TLD as a person reads it: "中国" for "xn--fiqs8s".
std::string shownTld(const std::string& tld)
{
    try {
        return text::hostForms(tld).unicode;
    } catch (const text::DomainNameError&) {
        return tld;
    }
}

// The name an answer is about when it is not the one asked, else nothing. A name that
// does not read as one is another.
std::string otherName(const std::string& named, const text::DomainForms& asked)
{
    std::string name = text::asciiLower(text::trimView(named));
    while (name.ends_with('.'))
        name.pop_back();
    if (name.empty() || name == asked.ascii || name == asked.unicode)
        return {};
    try {
        if (text::domainForms(name).ascii == asked.ascii)
            return {};
    } catch (const text::DomainNameError&) {
    }
    return name;
}

std::string otherName(const RdapRecord& record, const text::DomainForms& asked)
{
    if (std::string other = otherName(record.ldhName, asked); !other.empty())
        return other;
    return otherName(record.unicodeName, asked);
}

[[noreturn]] void answerForAnother(const std::string& who, const std::string& other)
{
    throw fetch::MalformedAnswer(who + " answered for another name: " + other, "应答是另一个域名（" + other + "）的记录");
}

DomainRegistration viaPort43(DomainRegistration found)
{
    const std::string tld = lastLabel(found.name.ascii);
    const std::string server = tldWhoisServer(tld, whoisServerCachePath(), [](const std::string& asked) {
        return text::sanitizeUtf8(net::askWhoisServer(std::string(kIanaWhoisHost), net::kWhoisPort, asked, whoisLimits()));
    });
    if (server.empty())
        throw fetch::KindedFailure(fetch::FailureKind::NoWhoisServer, "no whois server for ." + tld,
                                   "没有找到 ." + shownTld(tld) + " 的 whois 服务器");
    const std::string bytes = net::askWhoisServer(server, net::kWhoisPort, found.name.ascii, whoisLimits());
    const std::string text = whoisAnswerText(bytes);
    if (isWhoisRefusal(text))
        throw fetch::BlockedPage("blocked: " + server + " refused the query (rate limit)", "查询过于频繁（" + server + "）");
    if (text::trimView(text).empty())
        throw fetch::MalformedAnswer("empty answer from " + server, "whois 服务器 " + server + " 的应答是空的");
    if (const std::string other = otherName(port43DomainName(text), found.name); !other.empty())
        answerForAnother(server, other);
    found.answers.push_back(bytes);
    found.text = found.name.isInternational() ? "域名：" + bothForms(found.name) + "\r\n\r\n" + text : text;
    return found;
}

// The registry's answer from the first of bases that gives one; a 404 is an answer.
std::string askRegistry(const std::vector<std::string>& bases, const std::string& ascii)
{
    std::exception_ptr last;
    for (const std::string& base : bases) {
        try {
            return fetchRdap(base + "domain/" + ascii, "application/rdap+json");
        } catch (const net::HttpStatusError& e) {
            if (e.code() == 404)
                throw;
            last = std::current_exception();
        } catch (const net::NetError&) {
            last = std::current_exception();
        }
    }
    std::rethrow_exception(last);
}

DomainRegistration viaRdap(DomainRegistration found, const std::vector<std::string>& bases)
{
    found.viaRdap = true;
    const std::string registry = askRegistry(bases, found.name.ascii);
    found.answers.push_back(registry);
    found.record = readRdapDomain(registry);
    if (const std::string other = otherName(found.record, found.name); !other.empty())
        answerForAnother("the RDAP registry", other);
    // [rfc9083] 4.2 "related": the registrar's own service, which often holds what the
    // thin registry leaves out. Its failure, or an answer about another name, leaves the
    // registry's record.
    if (!found.record.relatedUrl.empty()) {
        try {
            const std::string registrar = fetchRdap(found.record.relatedUrl, "application/rdap+json");
            const RdapRecord more = readRdapDomain(registrar);
            if (otherName(more, found.name).empty()) {
                found.answers.push_back(registrar);
                addMissing(found.record, more);
            }
        } catch (const std::exception&) {
        }
    }
    if (found.record.ldhName.empty())
        found.record.ldhName = found.name.ascii;
    if (found.record.unicodeName.empty() && found.name.isInternational())
        found.record.unicodeName = found.name.unicode;
    found.text = rdapText(found.record);
    return found;
}

} // namespace

std::string_view typedDomain(std::string_view typed)
{
    std::string_view name = text::trimView(typed);
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (name.size() > scheme.size() && text::equalsIgnoreAsciiCase(name.substr(0, scheme.size()), scheme))
            name.remove_prefix(scheme.size());
    name = name.substr(0, name.find_first_of("/:?#"));
    if (name.size() > 4 && text::equalsIgnoreAsciiCase(name.substr(0, 4), "www.")
        && !text::isPublicSuffix(text::asciiLower(name.substr(4))))
        name.remove_prefix(4);
    return name;
}

std::string whoisAnswerText(std::string_view bytes)
{
    // whois.cnnic.cn answers in UTF-8; older servers of the region answer in GBK.
    const std::string decoded = text::withoutBidiControls(text::isValidUtf8(bytes) ? std::string(bytes) : text::gbkToUtf8(bytes));
    std::string out;
    out.reserve(decoded.size() + decoded.size() / 16);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const char c = decoded[i];
        if (c == '\r' && i + 1 < decoded.size() && decoded[i + 1] == '\n')
            continue;
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

bool isWhoisRefusal(std::string_view text)
{
    // What registries answer an asker over their limit: Verisign "Your connection limit
    // exceeded", CNNIC "Queried interval is too short", DENIC "access control limit
    // reached", others "rate limit" or "too many queries".
    static constexpr std::string_view kRefusals[] = {
        "limit exceeded", "exceeded the maximum", "limit reached", "interval is too short", "too many queries",
        "too many requests", "rate limit", "quota exceeded", "查询过于频繁", "访问过于频繁",
    };
    // A refusal is a line or two; a record that happens to hold such words is long.
    const std::string lower = text::asciiLower(text.substr(0, 4096));
    if (std::count(lower.begin(), lower.end(), '\n') > 12)
        return false;
    return std::any_of(std::begin(kRefusals), std::end(kRefusals),
                       [&lower](std::string_view r) { return lower.find(r) != std::string::npos; });
}

std::string port43ExpiryDay(std::string_view text)
{
    // whois.cnnic.cn: "Expiration Time: 2027-03-17 12:48:36" (public .cn parser templates,
    // 2026-12); gTLD-style servers: "Registry Expiry Date: 2027-08-13T04:00:00Z".
    static constexpr std::string_view kLabels[] = {"expiration time:", "registry expiry date:", "expiry date:",
                                                   "expiration date:", "expires:", "paid-till:"};
    const std::string lower = text::asciiLower(text);
    for (const std::string_view label : kLabels) {
        const std::size_t at = lower.find(label);
        if (at == std::string::npos)
            continue;
        const std::string value = std::string(text::trimView(lower.substr(at + label.size(), 40)));
        if (value.size() >= 10 && value[4] == '-' && value[7] == '-'
            && std::all_of(value.begin(), value.begin() + 10, [](char c) { return c == '-' || (c >= '0' && c <= '9'); }))
            return value.substr(0, 10);
    }
    return {};
}

std::string port43DomainName(std::string_view text)
{
    // CNNIC and the gTLD registries: "Domain Name: example.cn"; DENIC and others "Domain:".
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text::trimView(text.substr(start, end - start));
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string label = text::asciiLower(text::trimView(line.substr(0, colon)));
        const std::string_view value = text::trimView(line.substr(colon + 1));
        if ((label == "domain name" || label == "domain") && !value.empty()
            && value.find_first_of(" \t") == std::string_view::npos)
            return text::asciiLower(value);
    }
    return {};
}

DomainRegistration lookUpDomain(const std::string& typed)
{
    DomainRegistration found;
    found.name = text::domainForms(typedDomain(typed));
    const auto fetchBootstrap = [] { return fetchRdap(std::string(kRdapBootstrapUrl), "application/json"); };
    BootstrapCopy bootstrap;
    std::vector<std::string> bases;
    try {
        bootstrap = bootstrapFile(bootstrapCachePath(), fetchBootstrap);
        bases = rdapBasesFor(bootstrap.bytes, found.name.ascii);
    } catch (const std::exception&) {
        // Without the bootstrap file, the older way still finds the record.
    }
    if (bases.empty())
        return viaPort43(std::move(found));
    try {
        return viaRdap(found, bases);
    } catch (const net::HttpStatusError& e) {
        // A registry that says it holds no such name may no longer be the TLD's: a copy of
        // the bootstrap older than a day is fetched once more, and a service it names
        // since is asked.
        if (e.code() != 404 || bootstrap.age < kBootstrapRecheckAge)
            throw;
        const std::exception_ptr notFound = std::current_exception();
        std::vector<std::string> now;
        try {
            now = rdapBasesFor(bootstrapFile(bootstrapCachePath(), fetchBootstrap, true).bytes, found.name.ascii);
        } catch (const std::exception&) {
            std::rethrow_exception(notFound);
        }
        if (now == bases)
            std::rethrow_exception(notFound);
        return now.empty() ? viaPort43(std::move(found)) : viaRdap(std::move(found), now);
    }
}

fetch::Outcome<std::string> QueryDomainRegistration(const std::string& typed, bool raw)
{
    try {
        text::domainForms(typedDomain(typed));
    } catch (const text::DomainNameError& e) {
        return {std::string("\r\n") + e.what(), fetch::Failure{fetch::FailureKind::InvalidInput, e.what(), e.what()}};
    }
    bool notRegistered = false;
    fetch::Outcome<std::string> found = fetch::outcomeOf(std::string(), fetch::safetyReadTimeoutMs(), [&] {
        const DomainRegistration found = [&] {
            try {
                return lookUpDomain(typed);
            } catch (const net::HttpStatusError& e) {
                notRegistered = e.code() == 404;
                throw;
            }
        }();
        if (!raw)
            return found.text;
        std::string all;
        for (const std::string& answer : found.answers)
            all += answer.ends_with('\n') || answer.empty() ? answer : answer + "\n";
        return all;
    });
    // [rfc7480] 5.3: a registry answers 404 for a name it does not hold, which is no
    // network failure.
    if (notRegistered)
        found.value = std::string(kWhoisNotRegistered);
    else if (found.failed())
        found.value = "\r\n" + fetch::failureText(*found.failure);
    return found;
}

} // namespace kaldrani::lookups
