#include "core/lookups/MmdbCheck.h"

#include "core/sys/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaldrani::lookups {

namespace {

// [MaxMind DB File Format Specification 2.0] "Database Metadata": the map after the last
// occurrence of this marker.
constexpr std::string_view kMetadataMarker("\xAB\xCD\xEFMaxMind.com", 14);

enum Type {
    Pointer = 1,
    Utf8 = 2,
    Double = 3,
    Bytes = 4,
    Uint16 = 5,
    Uint32 = 6,
    Map = 7,
    Int32 = 8,
    Uint64 = 9,
    Uint128 = 10,
    Array = 11,
    Boolean = 14,
    Float = 15,
};

constexpr int kMaxDepth = 32;

// Reads the metadata's data fields, each within the bytes; false for anything that is not
// one ("Data Field Format": a control byte, an extended type byte, size bytes, a payload).
class Fields {
public:
    explicit Fields(std::string_view bytes) : m_bytes(bytes) { }

    bool control(int& type, std::uint64_t& size)
    {
        if (m_at >= m_bytes.size())
            return false;
        const auto first = static_cast<unsigned char>(m_bytes[m_at++]);
        type = first >> 5;
        if (type == 0) {
            if (m_at >= m_bytes.size())
                return false;
            type = 7 + static_cast<unsigned char>(m_bytes[m_at++]);
            if (type < Int32 || type > Float)
                return false;
        }
        if (type == Pointer) {
            // Its size bits say how many bytes of address follow; where it points is not followed.
            size = ((first >> 3) & 3) + 1;
            return take(size);
        }
        size = first & 0x1F;
        if (size >= 29) {
            const std::size_t extra = size - 28;
            if (m_bytes.size() - m_at < extra)
                return false;
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < extra; ++i)
                value = (value << 8) | static_cast<unsigned char>(m_bytes[m_at++]);
            size = (size == 29 ? 29 : size == 30 ? 285 : 65821) + value;
        }
        return true;
    }

    // Skips one field of any type, nested ones at most kMaxDepth deep.
    bool skip(int depth)
    {
        int type = 0;
        std::uint64_t size = 0;
        if (depth > kMaxDepth || !control(type, size))
            return false;
        return skipPayload(type, size, depth);
    }

    bool skipPayload(int type, std::uint64_t size, int depth)
    {
        switch (type) {
        case Pointer:
        case Boolean: return true;
        case Double: return size == 8 && take(8);
        case Float: return size == 4 && take(4);
        case Utf8:
        case Bytes: return take(size);
        case Uint16: return size <= 2 && take(size);
        case Uint32:
        case Int32: return size <= 4 && take(size);
        case Uint64: return size <= 8 && take(size);
        case Uint128: return size <= 16 && take(size);
        case Map:
        case Array: {
            // Every field takes a byte at least: a count beyond the bytes left is a lie.
            const std::uint64_t items = type == Map ? size * 2 : size;
            if (items > m_bytes.size() - m_at)
                return false;
            for (std::uint64_t i = 0; i < items; ++i)
                if (!skip(depth + 1))
                    return false;
            return true;
        }
        default: return false;
        }
    }

    std::optional<std::string_view> text()
    {
        int type = 0;
        std::uint64_t size = 0;
        if (!control(type, size) || type != Utf8 || size > m_bytes.size() - m_at)
            return std::nullopt;
        const std::string_view value = m_bytes.substr(m_at, size);
        m_at += size;
        return value;
    }

    // An unsigned number of type wanted (Uint16, Uint32 or Uint64); nothing for another.
    std::optional<std::uint64_t> number(int wanted)
    {
        int type = 0;
        std::uint64_t size = 0;
        const std::uint64_t most = wanted == Uint16 ? 2 : wanted == Uint32 ? 4 : 8;
        if (!control(type, size) || type != wanted || size > most || size > m_bytes.size() - m_at)
            return std::nullopt;
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < size; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[m_at++]);
        return value;
    }

    // An array of texts (with pairs: a map of text to text); false for anything else.
    bool texts(int wanted)
    {
        int type = 0;
        std::uint64_t size = 0;
        if (!control(type, size) || type != wanted)
            return false;
        const std::uint64_t items = wanted == Map ? size * 2 : size;
        if (items > m_bytes.size() - m_at)
            return false;
        for (std::uint64_t i = 0; i < items; ++i)
            if (!text())
                return false;
        return true;
    }

private:
    bool take(std::uint64_t n)
    {
        if (n > m_bytes.size() - m_at)
            return false;
        m_at += n;
        return true;
    }

    std::string_view m_bytes;
    std::size_t m_at = 0;
};

struct Metadata {
    std::optional<std::uint64_t> nodeCount, recordSize, ipVersion, majorVersion;
};

std::optional<Metadata> readMetadata(std::string_view bytes)
{
    Fields fields(bytes);
    int type = 0;
    std::uint64_t pairs = 0;
    if (!fields.control(type, pairs) || type != Map || pairs > bytes.size())
        return std::nullopt;
    Metadata m;
    for (std::uint64_t i = 0; i < pairs; ++i) {
        const std::optional<std::string_view> key = fields.text();
        if (!key)
            return std::nullopt;
        // The fields libmaxminddb reads must be of the type it expects: it gives up on one
        // that is not, and leaks what it had read before.
        std::optional<std::uint64_t>* wanted = *key == "node_count"                    ? &m.nodeCount
                                               : *key == "record_size"                 ? &m.recordSize
                                               : *key == "ip_version"                  ? &m.ipVersion
                                               : *key == "binary_format_major_version" ? &m.majorVersion
                                                                                        : nullptr;
        bool read = true;
        if (wanted != nullptr)
            read = (*wanted = fields.number(*key == "node_count" ? Uint32 : Uint16)).has_value();
        else if (*key == "binary_format_minor_version")
            read = fields.number(Uint16).has_value();
        else if (*key == "build_epoch")
            read = fields.number(Uint64).has_value();
        else if (*key == "database_type")
            read = fields.text().has_value();
        else if (*key == "languages")
            read = fields.texts(Array);
        else if (*key == "description")
            read = fields.texts(Map);
        else
            read = fields.skip(1);
        if (!read)
            return std::nullopt;
    }
    return m;
}

std::string damaged(const std::string& why)
{
    return "IP 数据库已损坏：" + why;
}

} // namespace

std::optional<std::string> mmdbFault(std::string_view tail, std::uint64_t fileSize)
{
    if (tail.size() > fileSize)
        return damaged("文件长度不符");
    const std::size_t marker = tail.rfind(kMetadataMarker);
    if (marker == std::string_view::npos)
        return damaged("不是 MMDB 文件（没有元数据）");
    const std::optional<Metadata> m = readMetadata(tail.substr(marker + kMetadataMarker.size()));
    if (!m)
        return damaged("元数据无法读取");
    if (!m->majorVersion || *m->majorVersion != 2)
        return damaged("不是第 2 版格式");
    if (!m->recordSize || (*m->recordSize != 24 && *m->recordSize != 28 && *m->recordSize != 32))
        return damaged("记录长度无效（应为 24、28 或 32 位）");
    if (!m->ipVersion || (*m->ipVersion != 4 && *m->ipVersion != 6))
        return damaged("IP 版本无效（应为 4 或 6）");
    if (!m->nodeCount || *m->nodeCount == 0 || *m->nodeCount > 0xFFFFFFFFu)
        return damaged("节点数无效");
    // Two records a node; then 16 zero bytes before the data section.
    const std::uint64_t treeBytes = *m->nodeCount * *m->recordSize / 4;
    const std::uint64_t metadataStart = fileSize - tail.size() + marker;
    if (treeBytes + 16 > metadataStart)
        return damaged("节点数 " + std::to_string(*m->nodeCount) + " 超出文件长度");
    return std::nullopt;
}

std::optional<std::string> mmdbFileFault(const std::filesystem::path& path)
{
    const sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return "IP 数据库无法读取：" + std::string(std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::string tail(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMmdbMetadataWindow)), '\0');
    std::size_t done = 0;
    while (done < tail.size()) {
        const ssize_t n = ::pread(fd.get(), tail.data() + done, tail.size() - done,
                                  static_cast<off_t>(size - tail.size() + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return "IP 数据库无法读取：" + std::string(n < 0 ? std::strerror(errno) : "文件在读取时变短");
        done += static_cast<std::size_t>(n);
    }
    return mmdbFault(tail, size);
}

} // namespace kaldrani::lookups
