#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaldrani::webmaster {

// An absolute http or https address taken apart as a browser reads it.
struct WebUrl {
    std::string scheme; // "http" or "https", lower case
    std::string host;   // lower case, as written (Unicode or A-labels); IPv6 without brackets
    std::string port;   // empty for the scheme's own port
    std::string path;   // from the first "/" (always at least "/"), query included, no "#" part

    // scheme://host[:port]/...
    std::string text() const;
    // scheme://host[:port]/
    std::string origin() const;

    bool operator==(const WebUrl&) const = default;
};

// The address, when it is an absolute http or https one with a host; nothing otherwise.
// Blanks around it and TABs and line breaks inside are dropped, backslashes read as "/",
// user information dropped, as a browser does.
std::optional<WebUrl> parseWebUrl(std::string_view address);

// href as a browser resolves it against the page at base ([rfc3986] 5.2): absolute,
// scheme-relative ("//host/"), rooted, relative, query-only and fragment-only forms.
// Nothing when the result is not http or https (mailto:, javascript:, data:) or base is
// no address.
std::optional<WebUrl> resolveHref(const WebUrl& base, std::string_view href);

// What two hosts are compared by: A-labels, lower case, without a final "." and without
// one leading "www.". A host that is no valid domain name is kept lower case.
std::string siteKey(std::string_view host);

// The host of a site typed by a person ("example.com", "https://www.例子.中国/path"),
// lower case; empty when there is none.
std::string siteHost(std::string_view typed);

// The text with every byte that may not stand in a URL query percent-encoded.
std::string percentEncode(std::string_view text);

} // namespace kaldrani::webmaster
