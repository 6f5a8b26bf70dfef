// An IP database file as a hostile download might be: the check before it is opened must
// refuse what libmaxminddb would read out of bounds, and what it lets through must open
// and answer lookups without a fault.
#include "FuzzSupport.h"

#include "core/lookups/IpDatabase.h"
#include "core/lookups/MmdbCheck.h"

#include <filesystem>
#include <fstream>

using namespace kaldrani;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes = fuzz::asText(data, size);
    const std::string_view tail = bytes.substr(bytes.size() - std::min(bytes.size(), lookups::kMmdbMetadataWindow));
    const std::optional<std::string> fault = lookups::mmdbFault(tail, bytes.size());
    // The check reads the same whether it is given the whole file or its end.
    FUZZ_CHECK(fault == lookups::mmdbFault(bytes.size() <= lookups::kMmdbMetadataWindow ? bytes : tail, bytes.size()));
    if (fault) {
        FUZZ_CHECK(fault->starts_with("IP 数据库已损坏："));
        return 0;
    }
    static const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("kaldrani-fuzz-" + std::to_string(::getpid()) + ".mmdb");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (const char* address : {"1.2.3.4", "0.0.0.0", "255.255.255.255", "::", "2001:db8::1", "ffff:ffff::1"}) {
        try {
            const lookups::IpPlace place = lookups::lookUpPlace(path, address);
            FUZZ_CHECK(place.address == address);
            FUZZ_CHECK(text::isValidUtf8(lookups::ipPlaceText(place)));
        } catch (const lookups::IpDatabaseError&) {
        }
    }
    std::filesystem::remove(path);
    return 0;
}
