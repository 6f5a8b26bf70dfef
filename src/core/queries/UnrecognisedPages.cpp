#include "core/queries/UnrecognisedPages.h"

#include "core/records/DataFolder.h"
#include "core/records/FileIo.h"

#include <string>

namespace kaldrani::queries {

std::filesystem::path unrecognisedPagesFolder()
{
    return records::cacheBase() / "unrecognised";
}

std::filesystem::path unrecognisedPagePath(std::string_view service)
{
    return unrecognisedPagesFolder() / (std::string(service) + ".page");
}

void keepUnrecognisedPage(std::string_view service, const fetch::QueryAnswer& answer)
{
    // The profile's names are a few dotted words; nothing else may name a file.
    if (service.empty() || service.find_first_of("/\\") != std::string_view::npos || service.front() == '.')
        return;
    try {
        std::error_code ec;
        std::filesystem::create_directories(unrecognisedPagesFolder(), ec);
        const std::string_view body = std::string_view(answer.bytes()).substr(0, kMaxKeptPageBytes);
        std::string file;
        file.reserve(answer.url.size() + answer.statusLine.size() + body.size() + 3);
        file.append(answer.url).append("\n").append(answer.statusLine).append("\n\n").append(body);
        records::fileio::replaceFile(unrecognisedPagePath(service), file);
    } catch (const std::exception&) {
        // Keeping the page is a help for mending the profile, never a part of the query.
    }
}

} // namespace kaldrani::queries
