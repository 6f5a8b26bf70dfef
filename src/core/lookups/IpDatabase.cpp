#include "core/lookups/IpDatabase.h"

#include "core/fetch/FailureReason.h"
#include "core/fetch/SafetyTimeout.h"
#include "core/lookups/IpQuery.h"
#include "core/lookups/MmdbCheck.h"
#include "core/net/HttpClient.h"
#include "core/net/Resolve.h"
#include "core/text/Ascii.h"
#include "core/text/BidiControls.h"
#include "core/text/Encoding.h"
#include "core/text/DomainName.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <maxminddb.h>
#include <netdb.h>
#include <unistd.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <system_error>

namespace kaldrani::lookups {

namespace {

// The largest database accepted: the city file is about 130 MiB in 2026.
constexpr std::uint64_t kMaxDatabaseBytes = std::uint64_t{1} << 30;
constexpr std::size_t kMaxDownloadBytes = std::size_t{512} << 20;

// libmaxminddb's failures in the user's words; its own texts are English.
std::string mmdbErrorText(int rc)
{
    switch (rc) {
    case MMDB_FILE_OPEN_ERROR: return "无法打开文件";
    case MMDB_IO_ERROR: return "读取文件出错";
    case MMDB_OUT_OF_MEMORY_ERROR: return "内存不足";
    case MMDB_UNKNOWN_DATABASE_FORMAT_ERROR: return "不是 MMDB 文件";
    case MMDB_INVALID_METADATA_ERROR: return "元数据无效";
    case MMDB_CORRUPT_SEARCH_TREE_ERROR: return "搜索树已损坏";
    case MMDB_INVALID_DATA_ERROR: return "数据已损坏";
    default: return "文件已损坏（" + std::to_string(rc) + "）";
    }
}

class Database {
public:
    explicit Database(const std::filesystem::path& path)
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            throw IpDatabaseError(IpDatabaseError::Kind::Missing, std::string(kIpDatabaseMissing));
        // libmaxminddb trusts the metadata's node count: a file that lies about it is read
        // out of bounds at the first lookup.
        if (const std::optional<std::string> fault = mmdbFileFault(path))
            throw IpDatabaseError(IpDatabaseError::Kind::Damaged, *fault);
        const int rc = MMDB_open(path.c_str(), MMDB_MODE_MMAP, &m_db);
        if (rc != MMDB_SUCCESS)
            throw IpDatabaseError(IpDatabaseError::Kind::Damaged, "IP 数据库无法读取：" + mmdbErrorText(rc));
    }
    ~Database() { MMDB_close(&m_db); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    MMDB_s* get() { return &m_db; }

private:
    MMDB_s m_db{};
};

// A name under entry: the path given, then "names", then Chinese or English.
std::string nameAt(MMDB_entry_s& entry, const char* first, const char* second)
{
    for (const char* language : {"zh-CN", "en"}) {
        MMDB_entry_data_s data{};
        const int rc = second != nullptr ? MMDB_get_value(&entry, &data, first, second, "names", language, nullptr)
                                         : MMDB_get_value(&entry, &data, first, "names", language, nullptr);
        if (rc == MMDB_SUCCESS && data.has_data && data.type == MMDB_DATA_TYPE_UTF8_STRING && data.data_size < 1024) {
            // A downloaded file's text: valid UTF-8 on one line, nothing reordered.
            std::string name = text::sanitizeUtf8(std::string_view(data.utf8_string, data.data_size));
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    c = ' ';
            return text::withoutBidiControls(name);
        }
    }
    return {};
}

bool isAddressLiteral(const std::string& text)
{
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

[[noreturn]] void cannotWrite(const std::filesystem::path& path, int error)
{
    throw std::runtime_error("Cannot create file \"" + path.string() + "\". " + std::strerror(error));
}

void writeAll(int fd, const unsigned char* data, std::size_t size, const std::filesystem::path& path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            cannotWrite(path, n < 0 ? errno : ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Gunzips what it is fed into a file ([rfc1952] through zlib), at most kMaxDatabaseBytes,
// as the pieces arrive.
class GunzipToFile {
public:
    GunzipToFile(int fd, const std::filesystem::path& path) : m_fd(fd), m_path(path)
    {
        if (inflateInit2(&m_z, 16 + MAX_WBITS) != Z_OK)
            throw IpDatabaseError(IpDatabaseError::Kind::Damaged, "IP 数据库无法解压");
    }
    ~GunzipToFile() { inflateEnd(&m_z); }
    GunzipToFile(const GunzipToFile&) = delete;
    GunzipToFile& operator=(const GunzipToFile&) = delete;

    void feed(std::string_view gz)
    {
        // What follows the end of the compressed file is not the database.
        if (m_ended)
            return;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
        m_z.avail_in = static_cast<uInt>(gz.size());
        unsigned char out[1 << 16];
        // zlib's own loop: while it fills the output, more may be due.
        do {
            m_z.next_out = out;
            m_z.avail_out = sizeof out;
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw IpDatabaseError(IpDatabaseError::Kind::Damaged, "IP 数据库下载不完整或已损坏");
            const std::size_t produced = sizeof out - m_z.avail_out;
            if ((m_total += produced) > kMaxDatabaseBytes)
                throw IpDatabaseError(IpDatabaseError::Kind::Damaged, "IP 数据库过大");
            writeAll(m_fd, out, produced, m_path);
            if (rc == Z_STREAM_END) {
                m_ended = true;
                return;
            }
        } while (m_z.avail_out == 0);
    }

    // Raises Damaged when the compressed file has not ended.
    void finish() const
    {
        if (!m_ended)
            throw IpDatabaseError(IpDatabaseError::Kind::Damaged, "IP 数据库下载不完整或已损坏");
    }

private:
    z_stream m_z{};
    int m_fd;
    const std::filesystem::path& m_path;
    std::uint64_t m_total = 0;
    bool m_ended = false;
};

// A file written beside the database, renamed over it once it is whole and checked, and
// removed when that does not happen.
class DatabaseReplacement {
public:
    explicit DatabaseReplacement(const std::filesystem::path& path) : m_path(path)
    {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::string pattern = path.string() + ".partial-XXXXXX";
        m_fd = ::mkstemp(pattern.data());
        if (m_fd < 0)
            cannotWrite(path, errno);
        m_temporary = pattern;
        m_gunzip.emplace(m_fd, m_path);
    }
    ~DatabaseReplacement()
    {
        m_gunzip.reset();
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_done) {
            std::error_code ec;
            std::filesystem::remove(m_temporary, ec);
        }
    }
    DatabaseReplacement(const DatabaseReplacement&) = delete;
    DatabaseReplacement& operator=(const DatabaseReplacement&) = delete;

    void feed(std::string_view gz) { m_gunzip->feed(gz); }

    // The whole file checked and renamed over the old one; the old one stays on a failure.
    void install()
    {
        m_gunzip->finish();
        if (::fsync(m_fd) != 0)
            cannotWrite(m_path, errno);
        ::fchmod(m_fd, 0644);
        try {
            Database check(m_temporary);
        } catch (const IpDatabaseError& e) {
            throw IpDatabaseError(IpDatabaseError::Kind::Damaged,
                                  "下载的文件无效，原有的 IP 数据库保持不变。" + std::string(e.what()));
        }
        if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0)
            cannotWrite(m_path, errno);
        m_done = true;
        // The rename itself reaches the disk with its folder.
        FdCloser folder{::open(m_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (folder.fd >= 0)
            ::fsync(folder.fd);
    }

private:
    const std::filesystem::path& m_path;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    std::optional<GunzipToFile> m_gunzip;
    bool m_done = false;
};

std::string stripTyped(const std::string& typed)
{
    std::string text(text::trimView(typed));
    for (const char* scheme : {"http://", "https://"})
        if (text.starts_with(scheme))
            text.erase(0, std::strlen(scheme));
    // A host typed as an address "host/path" or "[v6]".
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        return close == std::string::npos ? text : text.substr(1, close - 1);
    }
    if (std::count(text.begin(), text.end(), ':') < 2)
        text = text.substr(0, text.find_first_of(":/"));
    return text;
}

// The text, when it is no address literal, as a host name to look up; raises
// IpDatabaseError (BadAddress) for an empty text and for one that is an address gone
// wrong ("999.1.1.1", "1.2.3", an IPv6 form that does not read), which no name server
// must be asked about, and text::DomainNameError for another text that is no host name.
std::string lookupName(const std::string& text)
{
    if (text.empty())
        throw IpDatabaseError(IpDatabaseError::Kind::BadAddress, std::string(kIpHint));
    const bool numeric = text.find_first_not_of("0123456789.") == std::string::npos;
    if (numeric || text.find(':') != std::string::npos)
        throw IpDatabaseError(IpDatabaseError::Kind::BadAddress, "不是有效的 IP 地址：" + text);
    return text;
}

} // namespace

std::filesystem::path ipDatabasePath()
{
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "") / ".local" / "share";
    }
    return base / "kaldrani" / "dbip-city-lite.mmdb";
}

IpPlace lookUpPlace(const std::filesystem::path& path, const std::string& address)
{
    if (!isAddressLiteral(address))
        throw IpDatabaseError(IpDatabaseError::Kind::BadAddress, "不是 IP 地址：" + address);
    Database db(path);
    int gaiError = 0;
    int mmdbError = 0;
    MMDB_lookup_result_s result = MMDB_lookup_string(db.get(), address.c_str(), &gaiError, &mmdbError);
    if (gaiError != 0)
        throw IpDatabaseError(IpDatabaseError::Kind::BadAddress, "不是 IP 地址：" + address);
    if (mmdbError != MMDB_SUCCESS)
        throw IpDatabaseError(IpDatabaseError::Kind::Damaged, "IP 数据库无法读取：" + mmdbErrorText(mmdbError));
    if (!result.found_entry)
        throw IpDatabaseError(IpDatabaseError::Kind::NotFound, "IP 数据库中没有 " + address);
    IpPlace place;
    place.address = address;
    place.country = nameAt(result.entry, "country", nullptr);
    place.region = nameAt(result.entry, "subdivisions", "0");
    place.city = nameAt(result.entry, "city", nullptr);
    return place;
}

std::string ipPlaceText(const IpPlace& place, const std::string& host)
{
    std::string out = "您查询的IP：" + place.address + "\r\n";
    if (!host.empty())
        out += "域名：" + host + "\r\n";
    const auto line = [&out](std::string_view label, const std::string& value) {
        if (!value.empty())
            out.append(label).append(value).append("\r\n");
    };
    line("国家：", place.country);
    line("地区：", place.region);
    line("城市：", place.city);
    out += kIpAttribution;
    return out;
}

fetch::Outcome<std::string> QueryIpPlace(const std::string& typed)
{
    try {
        const std::string text = stripTyped(typed);
        std::string address = text;
        std::string host;
        if (!isAddressLiteral(text)) {
            // Checked before anything is sent: a name is looked up in its A-label form.
            const std::string name = lookupName(text);
            host = text::hostForms(name).unicode;
            address = net::resolveAddresses(text::hostForms(name).ascii, fetch::safetyReadTimeoutMs()).front();
        }
        return {ipPlaceText(lookUpPlace(ipDatabasePath(), address), host), {}};
    } catch (const IpDatabaseError& e) {
        const fetch::FailureKind kind
            = e.kind() == IpDatabaseError::Kind::BadAddress ? fetch::FailureKind::InvalidInput : fetch::FailureKind::Plain;
        return {e.what(), fetch::Failure{kind, e.what(), e.what()}};
    } catch (...) {
        fetch::Failure failure = fetch::failureOf(std::current_exception(), fetch::safetyReadTimeoutMs());
        return {fetch::failureText(failure), std::move(failure)};
    }
}

fetch::Outcome<std::string> QueryOwnPlace()
{
    fetch::Outcome<std::string> own = QueryOwnAddress();
    if (own.failed()) {
        // Without a network the box says so, not nothing.
        if (own.failure->kind != fetch::FailureKind::Retired && own.failure->kind != fetch::FailureKind::SwitchedOff)
            own.value = "无法查询您的 IP：" + fetch::failureText(*own.failure);
        return own;
    }
    const std::string address(text::trimView(own.value));
    if (!isAddressLiteral(address))
        return {own.value, fetch::Failure{fetch::FailureKind::Malformed, "the answer is no address", "应答不是 IP 地址"}};
    std::string shown = "您的IP是：" + address;
    try {
        const IpPlace place = lookUpPlace(ipDatabasePath(), address);
        const std::string located = ipPlaceText(place);
        shown += located.substr(located.find("\r\n"));
    } catch (const IpDatabaseError&) {
        // Without the database the address alone is the answer.
    }
    return {shown, {}};
}

std::string dbIpUrl(int year, int month)
{
    char name[64];
    std::snprintf(name, sizeof name, "dbip-city-lite-%04d-%02d.mmdb.gz", year, month);
    return std::string("https://download.db-ip.com/free/") + name;
}

void installIpDatabase(const std::filesystem::path& path, std::string_view gz)
{
    DatabaseReplacement replacement(path);
    replacement.feed(gz);
    replacement.install();
}

void updateIpDatabase(const std::filesystem::path& path,
                      const std::function<void(std::uint64_t received, std::uint64_t total)>& progress)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    int year = tm.tm_year + 1900;
    int month = tm.tm_mon + 1;
    for (int attempt = 0;; ++attempt) {
        net::THttpClient client;
        client.UserAgent = "kaldrani";
        client.Accept = "*/*";
        client.HandleRedirects = true;
        client.ReadTimeout = 30000;
        client.ConnectTimeout = 15000;
        client.FetchTimeout = 30 * 60 * 1000;
        client.MaxBodyBytes = kMaxDownloadBytes;
        client.Progress = progress;
        // Streamed into a file beside the database, never whole in memory.
        DatabaseReplacement replacement(path);
        client.BodySink = [&replacement](std::string_view piece) { replacement.feed(piece); };
        try {
            std::string unused;
            client.FetchPage(dbIpUrl(year, month), unused);
            replacement.install();
            return;
        } catch (const net::HttpStatusError& e) {
            // Early in a month the new file may not be published yet.
            if (e.code() != 404 || attempt > 0)
                throw;
            if (--month == 0) {
                month = 12;
                --year;
            }
        }
    }
}

} // namespace kaldrani::lookups
