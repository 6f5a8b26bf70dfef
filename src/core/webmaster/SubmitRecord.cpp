#include "core/webmaster/SubmitRecord.h"

#include "core/records/FileIo.h"
#include "core/webmaster/SiteFiles.h"

#include <ctime>
#include <deque>

namespace kaldrani::webmaster {

namespace {

constexpr const char* kHeader = "# kaldrani submissions 1: sent TAB TIME TAB SERVICE TAB URL | remain TAB DAY TAB SERVICE TAB N\n";

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos)
            return out;
        start = tab + 1;
    }
}

std::vector<std::string_view> linesOf(std::string_view bytes)
{
    std::vector<std::string_view> out;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

void readInto(SubmitLog& log, std::string_view bytes)
{
    for (const std::string_view line : linesOf(bytes)) {
        const std::vector<std::string_view> f = fields(line);
        if (f.size() != 4)
            continue;
        if (f[0] == "sent") {
            if (f[2] == "baidu")
                log.sentBaidu.emplace(f[3]);
            else if (f[2] == "indexnow")
                log.sentIndexNow.emplace(f[3]);
        } else if (f[0] == "remain" && f[2] == "baidu") {
            try {
                log.remain = std::stol(std::string(f[3]));
                log.remainDay = std::string(f[1]);
            } catch (const std::exception&) {
            }
        }
    }
}

std::string clean(std::string text)
{
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

std::vector<std::string> SubmitLog::notSent(SubmitService service, const std::vector<std::string>& urls) const
{
    const std::set<std::string>& sent = service == SubmitService::Baidu ? sentBaidu : sentIndexNow;
    std::vector<std::string> out;
    for (const std::string& u : urls)
        if (!sent.contains(u))
            out.push_back(u);
    return out;
}

std::optional<long> SubmitLog::remainOn(const std::string& day) const
{
    return remainDay == day ? remain : std::nullopt;
}

SubmitLog loadSubmitLog(const records::DataFolder& folder, const std::string& site)
{
    SubmitLog log;
    const std::filesystem::path path = siteFile(submittedFolder(folder), site, ".txt");
    std::error_code error;
    if (std::filesystem::exists(path, error))
        readInto(log, records::fileio::readDataFile(path));
    return log;
}

void recordSubmissions(const records::DataFolder& folder, const std::string& site, const std::vector<PushResult>& results,
                       const std::string& time, const std::string& day)
{
    std::string added;
    std::optional<long> remain;
    for (const PushResult& r : results) {
        for (const std::string& u : r.taken)
            added += "sent\t" + time + "\t" + serviceName(r.service) + "\t" + clean(u) + "\n";
        if (r.service == SubmitService::Baidu && r.remain)
            remain = r.remain;
    }
    if (remain)
        added += "remain\t" + day + "\tbaidu\t" + std::to_string(*remain) + "\n";
    if (added.empty())
        return;
    const std::filesystem::path path = siteFile(submittedFolder(folder), site, ".txt");
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::optional<records::fileio::LockedFile> file;
    const std::string old = records::fileio::openForEdit(path, file);
    std::deque<std::string_view> kept;
    std::size_t records = 0;
    for (const std::string_view line : linesOf(old)) {
        if (line.starts_with("#") || line.empty())
            continue;
        kept.push_back(line);
        records += line.starts_with("sent\t") ? 1 : 0;
    }
    for (const std::string_view line : linesOf(added))
        records += line.starts_with("sent\t") ? 1 : 0;
    while (records > kMaxSubmitRecords && !kept.empty()) {
        records -= kept.front().starts_with("sent\t") ? 1 : 0;
        kept.pop_front();
    }
    std::string bytes = kHeader;
    for (const std::string_view line : kept)
        bytes += std::string(line) + "\n";
    file->replace(bytes + added);
}

std::string chinaDay()
{
    const std::time_t t = std::time(nullptr) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

std::string nowIso()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string out = text;
    // ISO 8601's offset has a colon: +0800 becomes +08:00.
    if (out.size() >= 5)
        out.insert(out.size() - 2, ":");
    return out;
}

} // namespace kaldrani::webmaster
