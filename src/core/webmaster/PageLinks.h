#pragma once

#include "core/webmaster/WebAddress.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::webmaster {

// Bounds on reading one page's links: a hostile page must not cost more than this.
inline constexpr std::size_t kMaxLinksRead = 20'000;
inline constexpr std::size_t kMaxAnchorBytes = 200;

// One link of a page, as a browser would follow it.
struct PageLink {
    WebUrl url;                   // resolved against the page and its <base href>
    std::vector<std::string> rel; // its rel tokens, lower case, as written
    std::string anchor;           // its text, blanks collapsed (an image's alt when it has none)

    // rel holds nofollow, sponsored or ugc: the link passes nothing on.
    bool passesNothing() const;
    bool operator==(const PageLink&) const = default;
};

// What a page says about its links.
struct PageLinks {
    std::vector<PageLink> links; // every http and https <a href> and <area href>, in page order
    // The page's robots rules (<meta name="robots"> or an X-Robots-Tag for every robot)
    // say nofollow (or none): no link of it counts.
    bool robotsNofollow = false;
    std::string robotsSource; // "meta robots" or "X-Robots-Tag", when robotsNofollow
    // Links to another site than the page's own (www. ignored).
    std::size_t outbound = 0;
};

// The links of the page at pageUrl, its UTF-8 text html, with the values of its
// X-Robots-Tag headers. Reads at most kMaxLinksRead links; never raises for any bytes.
PageLinks readPageLinks(std::string_view html, const WebUrl& pageUrl, const std::vector<std::string>& robotsHeaders = {});

// Whether one robots rule text ("noindex, nofollow", "googlebot: nofollow") says nofollow
// or none for every robot. A rule named for one robot binds only it, so it does not count.
bool robotsSayNofollow(std::string_view rule, bool fromHeader);

} // namespace kaldrani::webmaster
