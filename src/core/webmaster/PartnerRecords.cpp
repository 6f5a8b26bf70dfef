#include "core/webmaster/PartnerRecords.h"

#include "core/records/FileIo.h"
#include "core/text/Ascii.h"
#include "core/webmaster/SiteFiles.h"

#include <filesystem>

namespace kaldrani::webmaster {

namespace {

std::vector<std::string> lines(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return {};
    const std::string bytes = records::fileio::readDataFile(path);
    std::vector<std::string> out;
    std::size_t start = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

void writeLines(const std::filesystem::path& path, const std::string& header, const std::vector<std::string>& body)
{
    std::error_code ignored; // a folder that cannot be made fails the write, which says why
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::string bytes = header;
    for (const std::string& line : body)
        bytes += line + "\n";
    records::fileio::replaceFile(path, bytes);
}

} // namespace

std::vector<std::string> loadPartnerList(const records::DataFolder& folder, const std::string& site)
{
    std::vector<std::string> partners;
    for (const std::string& line : lines(siteFile(linksFolder(folder), site, ".txt"))) {
        const std::string_view entry = text::trimView(line);
        if (!entry.empty() && entry.front() != '#')
            partners.emplace_back(entry);
    }
    return partners;
}

void savePartnerList(const records::DataFolder& folder, const std::string& site, const std::vector<std::string>& partners)
{
    std::vector<std::string> kept;
    for (const std::string& p : partners) {
        std::string entry(text::trimView(p));
        for (char& c : entry)
            if (c == '\r' || c == '\n')
                c = ' ';
        if (!entry.empty())
            kept.push_back(std::move(entry));
    }
    writeLines(siteFile(linksFolder(folder), site, ".txt"), "# kaldrani partner list: one partner's address a line\n", kept);
}

std::vector<std::pair<std::string, Verdict>> loadLastVerdicts(const records::DataFolder& folder, const std::string& site)
{
    std::vector<std::pair<std::string, Verdict>> out;
    for (const std::string& line : lines(siteFile(linksFolder(folder), site, ".last"))) {
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::size_t end = line.find('\t', tab + 1);
        if (const std::optional<Verdict> v = verdictOf(line.substr(tab + 1, end - tab - 1)))
            out.emplace_back(line.substr(0, tab), *v);
    }
    return out;
}

void saveLastVerdicts(const records::DataFolder& folder, const LinkCheckReport& report)
{
    if (report.stopped || !report.homeFailure.empty())
        return;
    std::vector<std::string> body;
    for (const PartnerResult& p : report.partners) {
        std::string partner = p.partner;
        for (char& c : partner)
            if (c == '\t' || c == '\r' || c == '\n')
                c = ' ';
        std::string rel;
        for (const std::string& r : p.rel)
            rel += (rel.empty() ? "" : ",") + r;
        body.push_back(partner + "\t" + verdictName(p.verdict) + "\t" + rel);
    }
    writeLines(siteFile(linksFolder(folder), report.site, ".last"),
               "# kaldrani last partner check: PARTNER TAB VERDICT TAB REL\n", body);
}

} // namespace kaldrani::webmaster
