#include "core/queries/SiteMatch.h"

#include "core/profiles/ActiveProfile.h"
#include "core/text/Ascii.h"
#include "core/text/DomainName.h"
#include "core/text/PublicSuffix.h"
#include "core/text/UpperCase.h"

#include <algorithm>

namespace kaldrani::queries {

namespace {

constexpr std::string_view kShownSeparator = "\xE2\x80\xBA"; // "›", as Bing shows an address

struct AddressParts {
    std::string host;
    int port = 0;
    std::string path;
};

bool isSchemeChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The address without markup a results page wraps around it ("www.<b>example</b>.com"),
// with the two entities such text holds.
std::string withoutMarkup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            const std::size_t close = text.find('>', i);
            if (close == std::string_view::npos)
                break;
            i = close;
        } else if (text.substr(i, 5) == "&amp;") {
            out += '&';
            i += 4;
        } else if (text.substr(i, 6) == "&nbsp;") {
            out += ' ';
            i += 5;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "1" .. "65535"; 0 for anything else.
int portNumber(std::string_view text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    const int port = std::stoi(std::string(text));
    return port <= 65535 ? port : 0;
}

// [rfc3986] 3: scheme "://" authority path; the host lower case as written.
AddressParts partsOf(std::string_view address)
{
    const std::string plain = address.find_first_of("<&") == std::string_view::npos ? std::string(address)
                                                                                       : withoutMarkup(address);
    std::string_view rest = text::trimView(plain);
    std::size_t scheme = 0;
    while (scheme < rest.size() && isSchemeChar(rest[scheme]))
        ++scheme;
    if (scheme > 0 && rest.substr(scheme, 3) == "://")
        rest.remove_prefix(scheme + 3);
    else if (rest.starts_with("//"))
        rest.remove_prefix(2);
    // The authority ends where the path, query or fragment begins, or the shown text goes on.
    std::size_t end = rest.find_first_of("/?#\\ \t\r\n");
    end = std::min(end, rest.find(kShownSeparator));
    std::string_view authority = rest.substr(0, end);
    const std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    AddressParts parts;
    std::string_view host = authority;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos && authority.substr(close + 1).starts_with(':'))
            parts.port = portNumber(authority.substr(close + 2));
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        parts.port = portNumber(authority.substr(colon + 1));
    }
    while (host.ends_with('.'))
        host.remove_suffix(1);
    parts.host = text::asciiLower(host);
    if (after.starts_with('/') || after.starts_with('\\'))
        parts.path = std::string(after.substr(0, after.find_first_of("?# \t\r\n")));
    return parts;
}

// "www.com" is a site of its own: only a "www." before a name that is no public suffix goes.
std::string_view withoutWww(std::string_view host)
{
    return host.size() > 4 && host.starts_with("www.") && !text::isPublicSuffix(host.substr(4)) ? host.substr(4) : host;
}

// A host as a comparison needs it: A-labels for a name in Unicode, as written otherwise.
std::string comparable(std::string host)
{
    if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return host;
    try {
        return text::hostForms(host).ascii;
    } catch (const text::DomainNameError&) {
        return host;
    }
}

} // namespace

SiteRule activeSiteRule()
{
    return profiles::activeProfile()->base == "current" ? SiteRule::ByHost : SiteRule::Contains;
}

SiteToFind siteToFind(std::string_view typed, SiteRule rule)
{
    SiteToFind site;
    site.rule = rule;
    if (typed.empty())
        return site;
    std::string_view rest = typed;
    std::string_view scheme;
    for (const std::string_view prefix : {std::string_view("http://"), std::string_view("https://")})
        if (rest.size() > prefix.size() && text::equalsIgnoreAsciiCase(rest.substr(0, prefix.size()), prefix)) {
            scheme = rest.substr(0, prefix.size());
            rest.remove_prefix(prefix.size());
            break;
        }
    const std::size_t end = rest.find_first_of("/:?#");
    const std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (rule == SiteRule::Contains) {
        // A domain is looked for in either of its forms; any other text as it was typed.
        try {
            const text::DomainForms forms = text::domainForms(rest.substr(0, end));
            for (const std::string& name : {forms.unicode, forms.ascii}) {
                std::string needle = text::upperCase(std::string(scheme) + name + std::string(tail));
                if (std::find(site.needles.begin(), site.needles.end(), needle) == site.needles.end())
                    site.needles.push_back(std::move(needle));
            }
        } catch (const text::DomainNameError&) {
            site.needles.push_back(text::upperCase(typed));
        }
        return site;
    }
    site.host = std::string(withoutWww(text::hostForms(rest.substr(0, end)).ascii));
    if (tail.starts_with(':')) {
        const std::string_view port = tail.substr(1, tail.find_first_of("/?#") - 1);
        site.port = portNumber(port);
        if (site.port == 0)
            throw text::DomainNameError("域名无效：端口“" + std::string(port) + "”不是 1 到 65535 的数字");
    }
    if (const std::size_t slash = tail.find('/'); slash != std::string_view::npos)
        site.path = std::string(tail.substr(slash, tail.find_first_of("?#", slash) - slash));
    if (site.path == "/")
        site.path.clear();
    return site;
}

std::string hostOfAddress(std::string_view address)
{
    return comparable(partsOf(address).host);
}

bool addressNamesSite(const SiteToFind& site, std::string_view address)
{
    if (site.rule == SiteRule::Contains) {
        if (site.needles.empty())
            return false;
        const std::string upper = text::upperCase(address);
        return std::any_of(site.needles.begin(), site.needles.end(),
                           [&](const std::string& needle) { return upper.find(needle) != std::string::npos; });
    }
    if (site.host.empty())
        return false;
    const AddressParts parts = partsOf(address);
    const std::string host = comparable(parts.host);
    const std::string_view shown = withoutWww(host);
    const bool sameOrUnder = shown == site.host
                             || (shown.size() > site.host.size() && shown.ends_with(site.host)
                                 && shown[shown.size() - site.host.size() - 1] == '.');
    if (!sameOrUnder)
        return false;
    if (site.port != 0 && parts.port != site.port)
        return false;
    return site.path.empty()
           || (parts.path.size() >= site.path.size()
               && text::equalsIgnoreAsciiCase(std::string_view(parts.path).substr(0, site.path.size()), site.path));
}

} // namespace kaldrani::queries
