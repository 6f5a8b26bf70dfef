#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kaldrani::lookups {

// ${XDG_CACHE_HOME:-$HOME/.cache}/kaldrani/whois-servers.txt, beside the RDAP bootstrap
// file: one TLD (an A-label) a line, a TAB, its whois server ("-" for none), a TAB, when it
// was asked (seconds since 1970).
std::filesystem::path whoisServerCachePath();

// How long a server found serves, and how long the word that a TLD has none.
inline constexpr std::chrono::hours kWhoisServerMaxAge{24 * 7};
inline constexpr std::chrono::hours kNoWhoisServerMaxAge{24};

// The whois server IANA names in an answer of whois.iana.org: the "refer:" line of its
// answer to a full name, else the "whois:" line of a TLD's record (its answer to the TLD
// alone has no "refer:"). Empty without either, or when the name there is no host name.
std::string ianaWhoisServer(std::string_view ianaAnswer);

// The whois server of tld (an A-label, lower case): the one the cache at cachePath holds
// when it was asked within its age, else ianaWhoisServer of what askIana(tld) returns,
// then kept in the cache (crash-safely; a cache that cannot be written is passed over).
// Empty when IANA names none. Raises what askIana raises.
std::string tldWhoisServer(const std::string& tld, const std::filesystem::path& cachePath,
                           const std::function<std::string(const std::string&)>& askIana);

} // namespace kaldrani::lookups
