#pragma once

#include "core/records/DataFolder.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kaldrani::webmaster {

// A site's file in folder: folder/<site><extension>. A site text that would name a file
// elsewhere (holding "/", a NUL, or being "." or "..", or empty) raises
// records::FileError "Cannot open file ...".
std::filesystem::path siteFile(const std::filesystem::path& folder, std::string_view site, std::string_view extension);

// base/vemro/links: the partner lists and the last checks.
std::filesystem::path linksFolder(const records::DataFolder& folder);
// base/vemro/submitted: what was submitted when.
std::filesystem::path submittedFolder(const records::DataFolder& folder);

} // namespace kaldrani::webmaster
