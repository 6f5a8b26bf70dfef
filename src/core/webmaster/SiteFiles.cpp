#include "core/webmaster/SiteFiles.h"

#include "core/records/FileIo.h"

#include <cerrno>

namespace kaldrani::webmaster {

std::filesystem::path siteFile(const std::filesystem::path& folder, std::string_view site, std::string_view extension)
{
    const std::filesystem::path shown = folder / (std::string(site) + std::string(extension));
    if (site.empty() || site == "." || site == ".." || site.find('/') != std::string_view::npos
        || site.find('\0') != std::string_view::npos)
        throw records::fileio::cannotOpen(shown, EINVAL);
    return shown;
}

std::filesystem::path linksFolder(const records::DataFolder& folder)
{
    return folder.root() / "links";
}

std::filesystem::path submittedFolder(const records::DataFolder& folder)
{
    return folder.root() / "submitted";
}

} // namespace kaldrani::webmaster
