#pragma once

#include "core/fetch/Outcome.h"
#include "core/lookups/RdapRecord.h"
#include "core/text/DomainName.h"

#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::lookups {

// IANA's whois server, which names each TLD's own.
inline constexpr std::string_view kIanaWhoisHost = "whois.iana.org";

// What the whois box shows when the registry holds no such domain (RDAP 404).
inline constexpr std::string_view kWhoisNotRegistered = "\r\n没有找到该域名的注册记录。";

// One domain's registration as found: by RDAP (record set) or by port 43 (text only).
struct DomainRegistration {
    text::DomainForms name;
    bool viaRdap = false;
    RdapRecord record;
    // What the whois box shows, CR LF line ends.
    std::string text;
    // Every answer as it came: the RDAP JSON (registry, then registrar), or the port-43
    // server's bytes.
    std::vector<std::string> answers;
};

// The domain in a typed text: blanks around it, a scheme ("http://") before it, a port,
// path or query after it and a leading "www." (when what follows is no public suffix)
// dropped.
std::string_view typedDomain(std::string_view typed);

// A port-43 answer as text: UTF-8 when it is, else GBK; line ends made CR LF; characters
// that reorder a line neutralised.
std::string whoisAnswerText(std::string_view bytes);

// True when a port-43 answer is a refusal ("limit exceeded", "too many queries", ...)
// rather than a record.
bool isWhoisRefusal(std::string_view text);

// The expiry day ("YYYY-MM-DD", as written: it may be no day of the calendar) a port-43
// record states ("Expiration Time:", "Registry Expiry Date:", "Expiry Date:", ...), empty
// when none is found.
std::string port43ExpiryDay(std::string_view text);

// The domain a port-43 record is about, as its "Domain Name:" (or "Domain:") line names
// it, lower case; empty when it has no such line.
std::string port43DomainName(std::string_view text);

// Looks up the domain typed (typedDomain; Unicode or A-labels): RDAP through the cached
// IANA bootstrap, each of the service's addresses in turn, following the registry's
// "related" link to the registrar (an answer of the registrar's about another name is
// passed over); a registry's "no such name" from a bootstrap copy older than a day has
// the copy fetched once more. Port 43 when the TLD has no RDAP, through the whois server
// whois.iana.org names for the TLD (kept in the cache beside the bootstrap). Every wait
// bounded. Raises text::DomainNameError for an invalid name (nothing sent),
// fetch::BlockedPage for a refusal, fetch::KindedFailure (NoWhoisServer) for a TLD without
// a whois server, fetch::MalformedAnswer (RdapError) for an answer that does not read or
// is about another name, net::NetError.
DomainRegistration lookUpDomain(const std::string& typed);

// The whois box's text for the typed domain by lookUpDomain (raw: the answers as they
// came, one after another); on a failure CR LF and the failure's text (failureText:
// "被拦截：查询过于频繁（whois.cnnic.cn）", "没有找到 .xx 的 whois 服务器", "网络超时"),
// kWhoisNotRegistered for an RDAP 404; an invalid name gives its error text and fails as
// InvalidInput. Never raises.
fetch::Outcome<std::string> QueryDomainRegistration(const std::string& typed, bool raw = false);

} // namespace kaldrani::lookups
