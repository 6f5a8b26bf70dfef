#include "core/lookups/SiteHealth.h"

#include "core/fetch/FailureReason.h"
#include "core/fetch/SafetyTimeout.h"
#include "core/lookups/DomainWhois.h"
#include "core/net/CertificateProbe.h"
#include "core/net/ConnectTo.h"
#include "core/net/Resolve.h"
#include "core/text/Ascii.h"
#include "core/text/CivilDays.h"
#include "core/text/DomainName.h"
#include "core/text/PublicSuffix.h"

#include <ctime>
#include <exception>

namespace kaldrani::lookups {

namespace {

std::string reasonOf(const std::exception_ptr& error)
{
    std::string why = fetch::failureReason(error, fetch::safetyReadTimeoutMs());
    for (char& c : why)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    std::string out;
    for (const char c : why)
        if (!(c == ' ' && !out.empty() && out.back() == ' '))
            out += c;
    return out.empty() ? std::string("unknown failure") : out;
}

HealthCheck failed(HealthCheck::Kind kind, const std::string& why, std::string shown)
{
    return {kind, false, why, std::nullopt, std::move(shown)};
}

HealthCheck failed(HealthCheck::Kind kind, const std::exception_ptr& error)
{
    return failed(kind, reasonOf(error), fetch::failureText(fetch::failureOf(error, fetch::safetyReadTimeoutMs())));
}

// The check of an expiry day an answer gave; a day that is none is named, never counted.
HealthCheck dated(HealthCheck::Kind kind, const std::string& day, std::int64_t today, std::string detail = {})
{
    if (day.empty())
        return failed(kind, "no expiry date in the answer", "应答中没有到期日期");
    const std::optional<std::int64_t> number = dayNumber(day);
    if (!number)
        return failed(kind, "the expiry date in the answer is no day of the calendar: " + day,
                      "应答中的到期日期无效（" + day + "）");
    return {kind, *number >= today, day, *number - today, std::move(detail)};
}

// The expiry the registry's answer states, as written when it is no day of the calendar.
std::string expiryOf(const DomainRegistration& found)
{
    if (!found.viaRdap)
        return port43ExpiryDay(found.text);
    if (!found.record.expires.empty())
        return found.record.expires;
    for (const std::string& invalid : found.record.invalidDates)
        if (invalid.starts_with("expiration "))
            return invalid.substr(11, 10);
    return {};
}

std::string hostOf(const std::string& site)
{
    std::string host(text::trimView(site));
    for (const char* scheme : {"http://", "https://"})
        if (text::asciiLower(host).starts_with(scheme))
            host.erase(0, std::string_view(scheme).size());
    return host.substr(0, host.find_first_of("/:?#"));
}

} // namespace

std::string_view checkName(HealthCheck::Kind kind)
{
    switch (kind) {
    case HealthCheck::Kind::DomainExpiry:
        return "domain-expiry";
    case HealthCheck::Kind::CertificateExpiry:
        return "certificate-expiry";
    case HealthCheck::Kind::Certificate:
        return "certificate";
    case HealthCheck::Kind::Resolves:
        return "resolves";
    }
    return "";
}

std::optional<std::int64_t> dayNumber(std::string_view day)
{
    return day.size() == 10 ? calendarDay(day) : std::nullopt;
}

std::int64_t today()
{
    return static_cast<std::int64_t>(std::time(nullptr)) / 86400;
}

std::vector<HealthCheck> checkSite(const std::string& site, std::int64_t today)
{
    using Kind = HealthCheck::Kind;
    std::string host;
    try {
        host = text::domainForms(hostOf(site)).ascii;
    } catch (const std::exception& e) {
        return {failed(Kind::DomainExpiry, e.what(), e.what()), failed(Kind::CertificateExpiry, e.what(), e.what()),
                failed(Kind::Certificate, e.what(), e.what()), failed(Kind::Resolves, e.what(), e.what())};
    }
    std::vector<HealthCheck> checks;
    try {
        const DomainRegistration found = lookUpDomain(text::registeredDomain(host));
        checks.push_back(dated(Kind::DomainExpiry, expiryOf(found), today));
    } catch (...) {
        checks.push_back(failed(Kind::DomainExpiry, std::current_exception()));
    }
    try {
        const net::CertificateInfo certificate = net::probeCertificate(host, 443, fetch::safetyReadTimeoutMs());
        checks.push_back(dated(Kind::CertificateExpiry, certificate.expires, today, certificate.issuer));
        checks.push_back({Kind::Certificate, true, "ok", std::nullopt, certificate.issuer});
    } catch (...) {
        checks.push_back(failed(Kind::CertificateExpiry, std::current_exception()));
        checks.push_back(failed(Kind::Certificate, std::current_exception()));
    }
    try {
        // Where connections for the name really go is what must resolve.
        const net::ConnectTarget target = net::resolveConnectTarget(host, 443);
        std::string addresses;
        for (const std::string& a : net::resolveAddresses(target.host, fetch::safetyReadTimeoutMs()))
            addresses += (addresses.empty() ? "" : ", ") + a;
        checks.push_back({Kind::Resolves, true, "ok", std::nullopt, addresses});
    } catch (...) {
        checks.push_back(failed(Kind::Resolves, std::current_exception()));
    }
    return checks;
}

std::string healthTsv(const std::string& site, const std::vector<HealthCheck>& checks)
{
    std::string out;
    for (const HealthCheck& c : checks) {
        std::string value = c.value;
        for (char& ch : value)
            if (ch == '\t' || ch == '\r' || ch == '\n')
                ch = ' ';
        out += site + "\t" + std::string(checkName(c.kind)) + "\t" + value + "\t"
               + (c.daysLeft ? std::to_string(*c.daysLeft) : std::string()) + "\n";
    }
    return out;
}

std::string healthText(const std::string& site, const std::vector<HealthCheck>& checks)
{
    std::string out = site + "\n";
    for (const HealthCheck& c : checks) {
        std::string label;
        switch (c.kind) {
        case HealthCheck::Kind::DomainExpiry:
            label = "域名到期：";
            break;
        case HealthCheck::Kind::CertificateExpiry:
            label = "证书到期：";
            break;
        case HealthCheck::Kind::Certificate:
            label = "证书验证：";
            break;
        case HealthCheck::Kind::Resolves:
            label = "域名解析：";
            break;
        }
        // A check that could not be made says so in the user's words; a certificate's
        // refusal keeps the library's reason beside them.
        std::string value = c.ok || c.daysLeft || c.detail.empty() ? c.value
                            : c.kind == HealthCheck::Kind::Certificate ? c.detail + "（" + c.value + "）"
                                                                       : c.detail;
        if (c.daysLeft)
            value += *c.daysLeft >= 0 ? "（还有 " + std::to_string(*c.daysLeft) + " 天）"
                                      : "（已过期 " + std::to_string(-*c.daysLeft) + " 天）";
        if (c.kind == HealthCheck::Kind::Certificate && c.ok && !c.detail.empty())
            value += "（签发者：" + c.detail + "）";
        if (c.kind == HealthCheck::Kind::Resolves && c.ok)
            value += "（" + c.detail + "）";
        out += "  " + label + value + "\n";
    }
    return out;
}

} // namespace kaldrani::lookups
