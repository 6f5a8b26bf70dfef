#include "core/lookups/WhoisServers.h"

#include "core/lookups/RdapBootstrap.h"
#include "core/records/FileIo.h"
#include "core/text/Ascii.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <system_error>

namespace kaldrani::lookups {

namespace {

// Far beyond the TLDs there are.
constexpr std::size_t kMaxCacheBytes = 256 * 1024;
constexpr std::string_view kNone = "-";

bool isHostName(std::string_view name)
{
    if (name.empty() || name.size() > 253 || name.find('.') == std::string_view::npos)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// The value of the first line labelled label (lower case, with its colon) in answer, lower
// case and trimmed; nothing without such a line.
std::optional<std::string> lineValue(std::string_view answer, std::string_view label)
{
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find('\n', start);
        if (end == std::string_view::npos)
            end = answer.size();
        const std::string line = text::asciiLower(text::trimView(answer.substr(start, end - start)));
        start = end + 1;
        if (line.starts_with(label))
            return std::string(text::trimView(std::string_view(line).substr(label.size())));
    }
    return std::nullopt;
}

struct Entry {
    std::string server;
    std::time_t asked = 0;
};

std::map<std::string, Entry> readCache(const std::filesystem::path& path)
{
    std::map<std::string, Entry> entries;
    std::string bytes;
    try {
        bytes = records::fileio::readDataFile(path);
    } catch (const std::exception&) {
        return entries;
    }
    if (bytes.size() > kMaxCacheBytes)
        return entries;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string_view line = std::string_view(bytes).substr(start, end - start);
        start = end + 1;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos)
            continue;
        const std::string tld(line.substr(0, tab1));
        const std::string server(line.substr(tab1 + 1, tab2 - tab1 - 1));
        const std::string_view when = line.substr(tab2 + 1);
        if (tld.empty() || (server != kNone && !isHostName(server)) || when.empty() || when.size() > 12
            || when.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        entries[tld] = {server == kNone ? std::string() : server, static_cast<std::time_t>(std::stoll(std::string(when)))};
    }
    return entries;
}

void writeCache(const std::filesystem::path& path, const std::map<std::string, Entry>& entries)
{
    std::string bytes;
    for (const auto& [tld, entry] : entries)
        bytes += tld + "\t" + (entry.server.empty() ? std::string(kNone) : entry.server) + "\t"
                 + std::to_string(entry.asked) + "\n";
    try {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        records::fileio::replaceFile(path, bytes);
    } catch (const std::exception&) {
        // The next lookup asks IANA again: slower, still right.
    }
}

} // namespace

std::filesystem::path whoisServerCachePath()
{
    return bootstrapCachePath().parent_path() / "whois-servers.txt";
}

std::string ianaWhoisServer(std::string_view ianaAnswer)
{
    // whois.iana.org, to a full name: "refer:        whois.cnnic.cn" before the TLD's
    // record; to the TLD alone: its record only, "whois:        whois.cnnic.cn" (IANA's
    // answers kept as test data by public whois parsers, seen 2026-12).
    for (const std::string_view label : {std::string_view("refer:"), std::string_view("whois:")})
        if (const std::optional<std::string> server = lineValue(ianaAnswer, label); server && !server->empty())
            return isHostName(*server) ? *server : std::string();
    return {};
}

std::string tldWhoisServer(const std::string& tld, const std::filesystem::path& cachePath,
                           const std::function<std::string(const std::string&)>& askIana)
{
    std::map<std::string, Entry> entries = readCache(cachePath);
    const std::time_t now = std::time(nullptr);
    if (const auto it = entries.find(tld); it != entries.end()) {
        const auto maxAge = it->second.server.empty() ? kNoWhoisServerMaxAge : kWhoisServerMaxAge;
        const std::time_t age = now - it->second.asked;
        if (age >= 0 && age < std::chrono::duration_cast<std::chrono::seconds>(maxAge).count())
            return it->second.server;
    }
    std::string server = ianaWhoisServer(askIana(tld));
    entries[tld] = {server, now};
    writeCache(cachePath, entries);
    return server;
}

} // namespace kaldrani::lookups
