#pragma once

#include "core/fetch/QueryFetch.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kaldrani::queries {

// The most of a body kept: a results page is well under a megabyte, and a stray huge
// answer must not fill the cache.
inline constexpr std::size_t kMaxKeptPageBytes = 4u << 20;

// Where the last page each service did not understand is kept: records::cacheBase() /
// "unrecognised".
std::filesystem::path unrecognisedPagesFolder();

// The file of service's kept page, SERVICE.page in that folder: one a service, so the
// folder never holds more pages than the profile has services.
std::filesystem::path unrecognisedPagePath(std::string_view service);

// Keeps answer as the last page service did not understand, in the form --save-pages
// writes (the address, the status line, an empty line, the body as it came, cut after
// kMaxKeptPageBytes), in place of the one kept before, for `kaldrani-cli engines try`.
// Never raises: a page that cannot be kept is only not kept.
void keepUnrecognisedPage(std::string_view service, const fetch::QueryAnswer& answer);

} // namespace kaldrani::queries
