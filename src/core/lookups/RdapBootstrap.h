#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::lookups {

// IANA's bootstrap file for domains ([rfc9224]), how long a cached copy serves, and how old
// a copy must be before a registry's "no such name" has it fetched again.
inline constexpr std::string_view kRdapBootstrapUrl = "https://data.iana.org/rdap/dns.json";
inline constexpr std::chrono::hours kBootstrapMaxAge{24 * 7};
inline constexpr std::chrono::hours kBootstrapRecheckAge{24};

// The RDAP base addresses of the service for a domain name (A-labels, any case) in a
// bootstrap file's bytes ([rfc9224] 4, 5.1): the service whose entry is the longest suffix
// of the name by whole labels; its https addresses in the file's order, then its http ones
// only when it has no https one; each ending in "/". Empty when no entry matches. Raises
// RdapError when the bytes are not a bootstrap file (not JSON, no "services" array, too
// large or too deeply nested).
std::vector<std::string> rdapBasesFor(std::string_view bootstrap, std::string_view name);

// Every entry the file names, lower case. Raises RdapError as rdapBasesFor.
std::set<std::string> bootstrapEntries(std::string_view bootstrap);

// ${XDG_CACHE_HOME:-$HOME/.cache}/kaldrani/rdap-dns.json
std::filesystem::path bootstrapCachePath();

// A bootstrap file and how long ago it was fetched.
struct BootstrapCopy {
    std::string bytes;
    std::chrono::seconds age{0};
};

// The bootstrap file: the copy at path when it is younger than kBootstrapMaxAge and
// refresh is false; else what fetch returns, written to path crash-safely (the folder made
// when missing) when it reads as a bootstrap file naming at least every entry the copy
// named. When fetch raises, or returns no such file, the copy serves, and is asked for
// again a day later rather than at every lookup meanwhile; without a copy, what fetch raised is
// raised again (RdapError for bytes that are no bootstrap file). A copy that cannot be
// written is passed over.
BootstrapCopy bootstrapFile(const std::filesystem::path& path, const std::function<std::string()>& fetch,
                            bool refresh = false);

} // namespace kaldrani::lookups
