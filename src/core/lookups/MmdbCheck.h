#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kaldrani::lookups {

// The most bytes at an MMDB file's end its metadata may take (the format's own bound).
inline constexpr std::size_t kMmdbMetadataWindow = 128 * 1024;

// What is wrong with an MaxMind DB file (format 2), in Chinese, or nothing: tail is the
// file's last bytes (all of them when it is shorter than kMmdbMetadataWindow), fileSize
// its whole size. The metadata must be there and read as a map whose node_count,
// record_size (24, 28 or 32) and ip_version (4 or 6) are sane and whose other fields have
// the format's types, and the search tree they describe, with the 16-byte separator after
// it, must end before the metadata starts.
// libmaxminddb itself computes the tree's size in 32 bits and trusts it.
std::optional<std::string> mmdbFault(std::string_view tail, std::uint64_t fileSize);

// mmdbFault for the file at path, reading only its end; "无法读取" and the reason when the
// file cannot be read.
std::optional<std::string> mmdbFileFault(const std::filesystem::path& path);

} // namespace kaldrani::lookups
