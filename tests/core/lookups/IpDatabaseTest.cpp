#include "CurrentPages.h"
#include "MmdbWriter.h"
#include "StandinServer.h"
#include "StandinTls.h"
#include "TempFolder.h"

#include "core/lookups/IpDatabase.h"
#include "core/lookups/IpQuery.h"
#include "core/lookups/MmdbCheck.h"
#include "core/net/ConnectTo.h"
#include "core/net/NetError.h"
#include "core/net/Tls.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace kaldrani::lookups {
namespace {

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<kaldrani::testing::MmdbPlace> kPlaces = {
    {"1.2.3.0/24", "China", "中国", "Beijing", "Beijing"},
    {"127.0.0.0/8", "", "", "", "Loopback"},
    {"2001:db8::/32", "Germany", "德国", "Hesse", "Frankfurt am Main"},
    {"198.51.100.0/24", "Japan", "", "", ""},
};

class OfflineIp : public ::testing::Test {
protected:
    OfflineIp()
    {
        ::setenv("XDG_DATA_HOME", m_folder.path().c_str(), 1);
        m_path = ipDatabasePath();
    }
    ~OfflineIp() override { ::unsetenv("XDG_DATA_HOME"); }

    kaldrani::testing::TempFolder m_folder;
    std::filesystem::path m_path;
};

TEST_F(OfflineIp, AnswersIpv4Ipv6AndHostsWithTheAttribution)
{
    EXPECT_EQ(m_path, m_folder.path() / "kaldrani" / "dbip-city-lite.mmdb");
    EXPECT_EQ(QueryIpPlace("1.2.3.4").value, kIpDatabaseMissing);
    installIpDatabase(m_path, kaldrani::standin::gzipped(kaldrani::testing::writeMmdb(kPlaces)));

    const std::string attribution(kIpAttribution);
    struct Case {
        const char* name;
        const char* typed;
        std::string shown;
        bool failed;
    };
    const Case cases[] = {
        {"IPv4", "1.2.3.4", "您查询的IP：1.2.3.4\r\n国家：中国\r\n地区：Beijing\r\n城市：Beijing\r\n" + attribution, false},
        {"http:// and a path dropped", "http://1.2.3.4/x", "您查询的IP：1.2.3.4\r\n国家：中国\r\n地区：Beijing\r\n城市：Beijing\r\n" + attribution, false},
        {"IPv6", "2001:db8::1", "您查询的IP：2001:db8::1\r\n国家：德国\r\n地区：Hesse\r\n城市：Frankfurt am Main\r\n" + attribution, false},
        {"IPv6 in brackets", "[2001:db8::1]:443", "您查询的IP：2001:db8::1\r\n国家：德国\r\n地区：Hesse\r\n城市：Frankfurt am Main\r\n" + attribution, false},
        {"English name when no Chinese, unknown parts left out", "198.51.100.9", "您查询的IP：198.51.100.9\r\n国家：Japan\r\n" + attribution, false},
        {"a host name, resolved", "localhost", "您查询的IP：127.0.0.1\r\n域名：localhost\r\n城市：Loopback\r\n" + attribution, false},
        {"a URL", "https://localhost:8443/a?b", "您查询的IP：127.0.0.1\r\n域名：localhost\r\n城市：Loopback\r\n" + attribution, false},
        {"not in the database", "9.9.9.9", "IP 数据库中没有 9.9.9.9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fetch::Outcome<std::string> found = QueryIpPlace(c.typed);
        EXPECT_EQ(found.value, c.shown);
        EXPECT_EQ(found.failed(), c.failed) << found.why();
    }
    // Checked before anything is sent: no name server is asked about an address gone wrong.
    struct Refused {
        const char* name;
        const char* typed;
        const char* shown;
    } const refused[] = {
        {"an empty text", "  ", "请输入IP地址或者域名"},
        {"an IPv4 address out of range", "999.1.1.1", "不是有效的 IP 地址：999.1.1.1"},
        {"three parts", "1.2.3", "不是有效的 IP 地址：1.2.3"},
        {"an IPv6 form that does not read", "[2001:db8::g]", "不是有效的 IP 地址：2001:db8::g"},
        {"a blank in a name", "no such host.invalid", "域名无效：含有空格"},
        {"a bad IDN", "例子\xE2\x98\x83.中国", "域名无效：含有域名中不允许的字符"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        const fetch::Outcome<std::string> found = QueryIpPlace(c.typed);
        EXPECT_EQ(found.value, c.shown);
        EXPECT_EQ(found.kind(), fetch::FailureKind::InvalidInput) << found.why();
    }
    // An IDN is looked up in its A-label form; a name that does not exist says so.
    const fetch::Outcome<std::string> idn = QueryIpPlace("例子.invalid");
    EXPECT_EQ(idn.kind(), fetch::FailureKind::NameNotFound) << idn.why();
    EXPECT_EQ(idn.value, "找不到主机");
}

TEST_F(OfflineIp, AFailedReplacementLeavesTheOldFile)
{
    const std::string old = kaldrani::testing::writeMmdb(kPlaces);
    installIpDatabase(m_path, kaldrani::standin::gzipped(old));
    const std::string gz = kaldrani::standin::gzipped(kaldrani::testing::writeMmdb({{"5.6.7.0/24", "France", "", "", ""}}));
    struct Case {
        const char* name;
        std::string gz;
    };
    const Case cases[] = {
        {"cut off halfway", gz.substr(0, gz.size() / 2)},
        {"not gzip", "<html>Too Many Requests</html>"},
        {"gzip of something else", kaldrani::standin::gzipped("not a database")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(installIpDatabase(m_path, c.gz));
        EXPECT_EQ(fileBytes(m_path), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_path.parent_path()), {}), 1) << "temporary file left";
    }
    installIpDatabase(m_path, gz);
    EXPECT_EQ(lookUpPlace(m_path, "5.6.7.8").country, "France");
}

// file with the metadata value of key (a number of at most 4 bytes) replaced by value,
// encoded as the field bytes given.
std::string withMetadata(std::string file, std::string_view key, std::string value)
{
    const std::size_t metadata = file.rfind("\xAB\xCD\xEFMaxMind.com");
    const std::size_t at = file.find(key, metadata) + key.size();
    const std::size_t length = 1 + (static_cast<unsigned char>(file[at]) & 0x1F);
    return file.replace(at, length, value);
}

TEST_F(OfflineIp, ACraftedDatabaseIsRefusedBeforeItIsOpenedOrInstalled)
{
    const std::string good = kaldrani::testing::writeMmdb(kPlaces);
    installIpDatabase(m_path, kaldrani::standin::gzipped(good));
    const std::string marker("\xAB\xCD\xEFMaxMind.com", 14);
    // A bare map of four numbers: node_count, record_size, ip_version, major version.
    const auto bare = [&](std::string nodeCount) {
        return std::string(16, '\0') + marker + "\xE4" + "\x4Anode_count" + nodeCount + "\x4Brecord_size\xA1\x18"
               + "\x4Aip_version\xA1\x06" + "\x5B" + "binary_format_major_version\xA1\x02";
    };
    // Arrays of one array, 5000 deep.
    std::string nested;
    for (int i = 0; i < 5000; ++i)
        nested += "\x01\x04";
    struct Case {
        const char* name;
        std::string file;
        const char* says;
    };
    const Case cases[] = {
        {"a node count of 4294967295 in 300 bytes", bare("\xC4\xFF\xFF\xFF\xFF") + std::string(200, ' '), "节点数 4294967295 超出文件长度"},
        {"a node count one past the file", withMetadata(good, "node_count", "\xC2\x10\x01"), "超出文件长度"},
        {"a record size of 7 bits", withMetadata(good, "record_size", "\xA1\x07"), "记录长度无效"},
        {"IP version 5", withMetadata(good, "ip_version", "\xA1\x05"), "IP 版本无效"},
        {"a node count of 0", withMetadata(good, "node_count", "\xC0"), "节点数无效"},
        {"no metadata", good.substr(0, good.rfind(marker)), "没有元数据"},
        {"metadata claiming a million pairs", std::string(16, '\0') + marker + "\xFF\x0F\x42\x40", "元数据无法读取"},
        {"metadata nested past any sense",
         std::string(16, '\0') + marker + "\xE1\x41x" + nested, "元数据无法读取"},
        {"format version 3", withMetadata(good, "binary_format_major_version", "\xA1\x03"), "不是第 2 版格式"},
        // libmaxminddb refuses it too, but leaks what it read before.
        {"a language that is no text", std::string(good).replace(good.rfind("languages") + 11, 1, "\xC2"), "元数据无法读取"},
        {"a node count of another type", withMetadata(good, "node_count", "\xA1\x10"), "元数据无法读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> fault = mmdbFault(c.file, c.file.size());
        ASSERT_TRUE(fault.has_value());
        EXPECT_NE(fault->find(c.says), std::string::npos) << *fault;
        // Not installed: the old file stays, and the reason is given.
        try {
            installIpDatabase(m_path, kaldrani::standin::gzipped(c.file));
            ADD_FAILURE() << "installed";
        } catch (const IpDatabaseError& e) {
            EXPECT_EQ(e.kind(), IpDatabaseError::Kind::Damaged);
            EXPECT_NE(std::string(e.what()).find("原有的 IP 数据库保持不变"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fileBytes(m_path), good);
        // Not opened when it is there already.
        std::ofstream(m_folder.path() / "crafted.mmdb", std::ios::binary | std::ios::trunc) << c.file;
        try {
            lookUpPlace(m_folder.path() / "crafted.mmdb", "1.2.3.4");
            ADD_FAILURE() << "opened";
        } catch (const IpDatabaseError& e) {
            EXPECT_EQ(e.kind(), IpDatabaseError::Kind::Damaged);
        }
    }
    EXPECT_EQ(mmdbFault(good, good.size()), std::nullopt);
    // Only the end of a large file is read.
    const std::string tail = good.substr(good.rfind(marker) - 8);
    EXPECT_EQ(mmdbFault(tail, good.size()), std::nullopt);
}

TEST_F(OfflineIp, UpdateDownloadsThisMonthsFileAndAnInterruptedOneChangesNothing)
{
    standin::StandinAuthority authority;
    authority.writeCertificate(m_folder.path() / "ca.pem");
    net::addTrustAnchorFile((m_folder.path() / "ca.pem").string());
    standin::StandinServer server({.authority = &authority});
    net::addConnectToRules({{"", "443", "127.0.0.1", std::to_string(server.tlsPort())}});
    const std::string gz = kaldrani::standin::gzipped(kaldrani::testing::writeMmdb(kPlaces));
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    const std::string url = dbIpUrl(tm.tm_year + 1900, tm.tm_mon + 1);
    const std::string path = url.substr(std::string("https://download.db-ip.com").size());
    EXPECT_EQ(path.rfind("/free/dbip-city-lite-", 0), 0u);

    standin::Response cut;
    cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(gz.size()) + "\r\n\r\n" + gz.substr(0, gz.size() / 2);
    server.setAnswer("download.db-ip.com", path, cut);
    EXPECT_ANY_THROW(updateIpDatabase(m_path, {}));
    EXPECT_FALSE(std::filesystem::exists(m_path));

    standin::Response whole;
    whole.headers.push_back({"Content-Type", "application/gzip"});
    whole.body = gz;
    server.setAnswer("download.db-ip.com", path, whole);
    std::uint64_t last = 0, total = 0;
    updateIpDatabase(m_path, [&](std::uint64_t received, std::uint64_t all) {
        last = received;
        total = all;
    });
    EXPECT_EQ(total, gz.size());
    EXPECT_EQ(last, gz.size());
    EXPECT_EQ(lookUpPlace(m_path, "1.2.3.4").city, "Beijing");

    const std::string before = fileBytes(m_path);
    server.setAnswer("download.db-ip.com", path, cut);
    EXPECT_ANY_THROW(updateIpDatabase(m_path, {}));
    EXPECT_EQ(fileBytes(m_path), before);
    net::clearConnectToRules();
}

} // namespace
} // namespace kaldrani::lookups
