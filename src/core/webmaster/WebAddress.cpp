#include "core/webmaster/WebAddress.h"

#include "core/net/HttpAddress.h"
#include "core/text/Ascii.h"
#include "core/text/DomainName.h"

#include <algorithm>

namespace kaldrani::webmaster {

namespace {

// The browser's clean-up of an href: blanks at either end go, TAB, CR and LF anywhere.
std::string cleaned(std::string_view href)
{
    std::string out;
    out.reserve(href.size());
    for (const char c : text::trimView(href))
        if (c != '\t' && c != '\r' && c != '\n')
            out += c == '\\' ? '/' : c;
    return out;
}

bool isSchemeChar(char c, bool first)
{
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme an address starts with, lower case; empty when it starts with none.
std::string schemeOf(std::string_view address)
{
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(address[i], i == 0))
            return {};
    return text::asciiLower(address.substr(0, colon));
}

std::string withoutFragment(std::string_view text)
{
    return std::string(text.substr(0, text.find('#')));
}

} // namespace

std::string WebUrl::origin() const
{
    const bool literal = host.find(':') != std::string::npos;
    return scheme + "://" + (literal ? "[" + host + "]" : host) + (port.empty() ? "" : ":" + port) + "/";
}

std::string WebUrl::text() const
{
    std::string out = origin();
    out.pop_back();
    return out + path;
}

std::optional<WebUrl> parseWebUrl(std::string_view address)
{
    const std::string clean = cleaned(address);
    const std::string scheme = schemeOf(clean);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    // A browser takes "http:host", "http:/host" and "http:///host" alike for special schemes.
    std::string_view rest = std::string_view(clean).substr(scheme.size() + 1);
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    WebUrl url;
    url.scheme = scheme;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        url.host = text::asciiLower(authority.substr(1, close - 1));
        authority.remove_prefix(close + 1);
        if (!authority.empty() && authority.front() == ':')
            url.port = std::string(authority.substr(1));
    } else {
        const std::size_t colon = authority.find(':');
        url.host = text::asciiLower(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            url.port = std::string(authority.substr(colon + 1));
    }
    while (!url.host.empty() && url.host.back() == '.')
        url.host.pop_back();
    if (url.host.empty() || url.host.find_first_of(" <>\"%") != std::string::npos)
        return std::nullopt;
    if (!url.port.empty() && !std::all_of(url.port.begin(), url.port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if ((scheme == "http" && url.port == "80") || (scheme == "https" && url.port == "443"))
        url.port.clear();
    std::string path = authorityEnd == std::string_view::npos ? std::string() : withoutFragment(rest.substr(authorityEnd));
    if (path.empty() || path.front() != '/')
        path = "/" + path;
    const std::size_t query = path.find('?');
    url.path = net::removeDotSegments(path.substr(0, query)) + (query == std::string::npos ? "" : path.substr(query));
    return url;
}

std::optional<WebUrl> resolveHref(const WebUrl& base, std::string_view href)
{
    const std::string clean = cleaned(href);
    if (!schemeOf(clean).empty()) {
        const std::string scheme = schemeOf(clean);
        // "http:page.html" on an http page is relative to it, as browsers read it.
        if (scheme == base.scheme && clean.size() > scheme.size() + 1 && clean[scheme.size() + 1] != '/')
            return resolveHref(base, std::string_view(clean).substr(scheme.size() + 1));
        return parseWebUrl(clean);
    }
    if (clean.starts_with("//"))
        return parseWebUrl(base.scheme + ":" + clean);
    WebUrl url = base;
    const std::string basePath = base.path.substr(0, base.path.find('?'));
    if (clean.empty() || clean.front() == '#')
        return url;
    if (clean.front() == '?') {
        url.path = basePath + withoutFragment(clean);
        return url;
    }
    std::string path = withoutFragment(clean);
    if (path.front() != '/')
        path = basePath.substr(0, basePath.rfind('/') + 1) + path;
    const std::size_t query = path.find('?');
    url.path = net::removeDotSegments(path.substr(0, query)) + (query == std::string::npos ? "" : path.substr(query));
    return url;
}

std::string siteKey(std::string_view host)
{
    std::string key = text::asciiLower(text::trimView(host));
    while (!key.empty() && key.back() == '.')
        key.pop_back();
    try {
        key = text::domainForms(key).ascii;
    } catch (const text::DomainNameError&) {
    }
    if (key.starts_with("www."))
        key.erase(0, 4);
    return key;
}

std::string siteHost(std::string_view typed)
{
    const std::string_view trimmed = text::trimView(typed);
    if (trimmed.empty())
        return {};
    const std::optional<WebUrl> url
        = parseWebUrl(schemeOf(trimmed).empty() ? "http://" + std::string(trimmed) : std::string(trimmed));
    return url ? url->host : std::string();
}

std::string percentEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace kaldrani::webmaster
