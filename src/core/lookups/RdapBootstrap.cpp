#include "core/lookups/RdapBootstrap.h"

#include "core/lookups/RdapRecord.h"
#include "core/records/FileIo.h"
#include "core/text/Ascii.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>
#include <system_error>

namespace kaldrani::lookups {

namespace {

using nlohmann::json;

const json& servicesOf(const json& file)
{
    if (!file.is_object() || !file.contains("services") || !file["services"].is_array())
        throw RdapError("not an RDAP bootstrap file");
    return file["services"];
}

json parseBootstrap(std::string_view bytes)
{
    // The file is about 40 KiB and two levels deep; anything far beyond is not it.
    if (bytes.size() > kMaxRdapAnswerBytes)
        throw RdapError("RDAP bootstrap file too large");
    if (jsonNestedDeeperThan(bytes, 16))
        throw RdapError("RDAP bootstrap file nested too deep");
    json file = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (file.is_discarded())
        throw RdapError("RDAP bootstrap file is not JSON");
    servicesOf(file);
    return file;
}

// [rfc9224] 4: each service is [[entries...], [base URLs...]]; calls each with the
// service's entries (lower case) and its URLs, passing over what has another shape.
template <class Visit>
void forEachService(const json& file, Visit&& visit)
{
    for (const json& service : servicesOf(file)) {
        if (!service.is_array() || service.size() < 2 || !service[0].is_array() || !service[1].is_array())
            continue;
        std::vector<std::string> entries, urls;
        for (const json& entry : service[0])
            if (entry.is_string())
                entries.push_back(text::asciiLower(entry.get<std::string>()));
        for (const json& url : service[1])
            if (url.is_string())
                urls.push_back(url.get<std::string>());
        visit(entries, urls);
    }
}

// Whether entry is name or a suffix of it by whole labels.
bool suffixOf(const std::string& entry, const std::string& name)
{
    return !entry.empty()
           && (entry == name
               || (name.size() > entry.size() && name.ends_with(entry) && name[name.size() - entry.size() - 1] == '.'));
}

} // namespace

std::vector<std::string> rdapBasesFor(std::string_view bootstrap, std::string_view name)
{
    const json file = parseBootstrap(bootstrap);
    const std::string wanted = text::asciiLower(name);
    std::size_t longest = 0;
    std::vector<std::string> bases;
    forEachService(file, [&](const std::vector<std::string>& entries, const std::vector<std::string>& urls) {
        for (const std::string& entry : entries) {
            if (!suffixOf(entry, wanted) || entry.size() <= longest)
                continue;
            // https first; http only from a service that offers nothing else.
            std::vector<std::string> secure, plain;
            for (std::string url : urls) {
                if (!url.ends_with('/'))
                    url += '/';
                if (text::asciiLower(url).starts_with("https://"))
                    secure.push_back(std::move(url));
                else if (text::asciiLower(url).starts_with("http://"))
                    plain.push_back(std::move(url));
            }
            if (secure.empty() && plain.empty())
                continue;
            longest = entry.size();
            bases = secure.empty() ? std::move(plain) : std::move(secure);
        }
    });
    return bases;
}

std::set<std::string> bootstrapEntries(std::string_view bootstrap)
{
    std::set<std::string> all;
    forEachService(parseBootstrap(bootstrap), [&all](const std::vector<std::string>& entries, const std::vector<std::string>&) {
        all.insert(entries.begin(), entries.end());
    });
    return all;
}

std::filesystem::path bootstrapCachePath()
{
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".cache";
    }
    return base / "kaldrani" / "rdap-dns.json";
}

BootstrapCopy bootstrapFile(const std::filesystem::path& path, const std::function<std::string()>& fetch, bool refresh)
{
    BootstrapCopy copy;
    std::set<std::string> covered;
    try {
        copy.bytes = records::fileio::readDataFile(path);
        covered = bootstrapEntries(copy.bytes);
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(path, ec);
        copy.age = ec ? std::chrono::seconds::max()
                      : std::chrono::duration_cast<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() - written);
    } catch (const std::exception&) {
        copy = {};
        covered.clear();
    }
    if (!copy.bytes.empty() && !refresh && copy.age < kBootstrapMaxAge)
        return copy;
    try {
        std::string fetched = fetch();
        const std::set<std::string> entries = bootstrapEntries(fetched);
        // A file that names fewer services than the copy (an empty one, a cut one) is not
        // taken for news: the copy stays.
        for (const std::string& entry : covered)
            if (entries.count(entry) == 0)
                throw RdapError("the new RDAP bootstrap file lacks ." + entry);
        try {
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            records::fileio::replaceFile(path, fetched);
        } catch (const std::exception&) {
            // Without a cache the next lookup fetches the file again: slower, still right.
        }
        return {std::move(fetched), std::chrono::seconds(0)};
    } catch (const std::exception&) {
        if (copy.bytes.empty())
            throw;
        // Asked again in a day, not at every lookup meanwhile.
        std::error_code ec;
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - kBootstrapMaxAge + kBootstrapRecheckAge, ec);
        return copy;
    }
}

} // namespace kaldrani::lookups
