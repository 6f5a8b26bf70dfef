// The whois of the current profile: RDAP through IANA's bootstrap, port 43 where a TLD has
// none, against the stand-in's registries and whois servers.
#include "ClosedPort.h"
#include "ProcessRunner.h"
#include "RdapPages.h"
#include "ScriptedServer.h"
#include "StandinServer.h"
#include "StandinTls.h"
#include "TempFolder.h"

#include "core/fetch/SafetyTimeout.h"
#include "core/lookups/DomainWhois.h"
#include "core/lookups/WhoisQuery.h"
#include "core/lookups/WhoisServers.h"
#include "core/net/ConnectTo.h"
#include "core/net/NetError.h"
#include "core/net/Tls.h"
#include "core/net/WhoisClient.h"
#include "core/profiles/ActiveProfile.h"
#include "core/text/Encoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

namespace kaldrani::lookups {
namespace {

using fetch::FailureKind;

// The record the stand-in's registry and registrar give together for domain.
std::string standinRecord(const std::string& domain, const std::string& shownName)
{
    const standin::RegistrationFigures f = standin::registrationOf(domain);
    return "域名：" + shownName + "\r\n注册商：" + f.registrar + "\r\n注册人组织：" + f.registrant + "\r\n注册日期："
           + f.registered + "\r\n到期日期：" + f.expires + "\r\n更新日期：" + f.changed
           + "\r\n域名状态：client delete prohibited\r\n域名状态：client transfer prohibited\r\n域名服务器：ns1."
           + domain + "\r\n域名服务器：ns2." + domain + "\r\n";
}

class CurrentWhois : public ::testing::Test {
protected:
    CurrentWhois() : m_server({.authority = &m_authority})
    {
        m_authority.writeCertificate(m_folder.path() / "ca.pem");
        net::addTrustAnchorFile((m_folder.path() / "ca.pem").string());
        ::setenv("XDG_CACHE_HOME", (m_folder.path() / "cache").c_str(), 1);
        const std::string iana = std::to_string(m_whois.ianaPort());
        const std::string cnnic = std::to_string(m_whois.cnnicPort());
        net::clearConnectToRules();
        net::addConnectToRules({{"whois.iana.org", "43", "127.0.0.1", iana},
                                {"whois.cnnic.cn", "43", "127.0.0.1", cnnic},
                                {"cwhois.cnnic.cn", "43", "127.0.0.1", cnnic},
                                {"", "443", "127.0.0.1", std::to_string(m_server.tlsPort())}});
        profiles::Profile current = profiles::defaultProfile();
        current.base = "current";
        profiles::setActiveProfile(std::move(current));
    }
    ~CurrentWhois() override
    {
        profiles::setActiveProfile(profiles::defaultProfile());
        net::clearConnectToRules();
        ::unsetenv("XDG_CACHE_HOME");
    }

    kaldrani::testing::TempFolder m_folder;
    standin::StandinAuthority m_authority;
    standin::StandinServer m_server;
    standin::WhoisStandin m_whois;
};

TEST_F(CurrentWhois, RdapForAGtldPort43ForCnAndBothFormsOfAnIdn)
{
    struct Case {
        const char* name;
        const char* typed;
        std::string shown;
        std::vector<std::string> targets; // the HTTPS requests, bootstrap excepted
    };
    const Case cases[] = {
        {"gTLD by RDAP, registrar by its related link", "example.com", standinRecord("example.com", "EXAMPLE.COM"),
         {"/com/v1/domain/example.com", "/domain/example.com"}},
        {"www. dropped, capitals folded", "WWW.Example.COM", standinRecord("example.com", "EXAMPLE.COM"),
         {"/com/v1/domain/example.com", "/domain/example.com"}},
        {"a registry's redirect followed", "example.net", standinRecord("example.net", "EXAMPLE.NET"),
         {"/net/v1/domain/example.net", "/com/v1/domain/example.net", "/domain/example.net"}},
        {"IDN in Unicode by RDAP", "公司.网络",
         standinRecord("xn--55qx5d.xn--io0a7i", "公司.网络（XN--55QX5D.XN--IO0A7I）"),
         {"/xn--io0a7i/v1/domain/xn--55qx5d.xn--io0a7i", "/domain/xn--55qx5d.xn--io0a7i"}},
        {"IDN in A-labels by RDAP", "xn--55qx5d.xn--io0a7i",
         standinRecord("xn--55qx5d.xn--io0a7i", "公司.网络（XN--55QX5D.XN--IO0A7I）"),
         {"/xn--io0a7i/v1/domain/xn--55qx5d.xn--io0a7i", "/domain/xn--55qx5d.xn--io0a7i"}},
        {".cn by port 43", "example.cn", kaldrani::testing::crlfLines(standin::WhoisStandin::cnnicAnswer("example.cn")), {}},
        {".中国 by port 43, both forms shown", "例子.中国",
         "域名：例子.中国（XN--FSQU00A.XN--FIQS8S）\r\n\r\n"
             + kaldrani::testing::crlfLines(standin::WhoisStandin::cnnicAnswer("xn--fsqu00a.xn--fiqs8s")),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearRequests();
        const fetch::Outcome<std::string> found = QueryWhois(c.typed);
        EXPECT_EQ(found.why(), "");
        EXPECT_EQ(found.value, c.shown);
        std::vector<std::string> targets;
        for (const standin::Request& r : m_server.requests()) {
            if (r.host == "data.iana.org")
                continue;
            targets.push_back(r.target);
            EXPECT_EQ(r.header("Accept").value_or(""), "application/rdap+json");
        }
        EXPECT_EQ(targets, c.targets);
    }
    // The bootstrap file was asked once and then served from the cache.
    int bootstrapAsked = 0;
    m_server.clearRequests();
    QueryWhois("example.com");
    for (const standin::Request& r : m_server.requests())
        bootstrapAsked += r.host == "data.iana.org";
    EXPECT_EQ(bootstrapAsked, 0);
    EXPECT_TRUE(std::filesystem::exists(m_folder.path() / "cache" / "kaldrani" / "rdap-dns.json"));
}

TEST_F(CurrentWhois, EachFailureSaysWhatHappened)
{
    struct Case {
        const char* name;
        const char* typed;
        std::string shown;
        FailureKind failure;
        bool asked;
    };
    const Case cases[] = {
        {"invalid name, nothing sent", "exa mple.com", "\r\n域名无效：含有空格", FailureKind::InvalidInput, false},
        {"one label, nothing sent", "例子", "\r\n域名无效：至少需要两级，且各级不能为空", FailureKind::InvalidInput, false},
        {"a label too long, in Chinese", "a123456789012345678901234567890123456789012345678901234567890123.com",
         "\r\n域名无效：某一级超过 63 个字符", FailureKind::InvalidInput, false},
        {"not registered (404)", "nosuch.com", std::string(kWhoisNotRegistered), FailureKind::Plain, true},
        {"a registry's rate limit on port 43", "busy.cn", "\r\n被拦截：查询过于频繁（whois.cnnic.cn）", FailureKind::Blocked, true},
        {"a registry's rate limit by RDAP", "ratelimited.com", "\r\n被拦截：请求过多（429），请在 60 秒后重试",
         FailureKind::Blocked, true},
        {"an RDAP answer that is no JSON", "malformed.com", "\r\n应答格式错误", FailureKind::Malformed, true},
        {"an RDAP answer for another name", "mixup.com", "\r\n应答格式错误：应答是另一个域名（someone-else.com）的记录",
         FailureKind::Malformed, true},
        {"a port-43 answer for another name", "mixup.cn", "\r\n应答格式错误：应答是另一个域名（someone-else.cn）的记录",
         FailureKind::Malformed, true},
        {"a TLD without a whois server", "example.zz", "\r\n没有找到 .zz 的 whois 服务器", FailureKind::NoWhoisServer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.clearRequests();
        const fetch::Outcome<std::string> found = QueryWhois(c.typed);
        EXPECT_TRUE(found.failed());
        EXPECT_EQ(found.value, c.shown);
        EXPECT_EQ(found.kind(), c.failure) << found.why();
        if (!c.asked) {
            EXPECT_TRUE(m_server.requests().empty());
        }
    }
    // A typed address is a domain; a registrar that answers about another name is passed over.
    EXPECT_EQ(QueryWhois("https://www.example.com/about").value, standinRecord("example.com", "EXAMPLE.COM"));
    const fetch::Outcome<std::string> registrar = QueryWhois("mixup-registrar.com");
    EXPECT_EQ(registrar.why(), "");
    EXPECT_EQ(registrar.value.find("Someone Else"), std::string::npos) << registrar.value;
    EXPECT_NE(registrar.value.find("域名：MIXUP-REGISTRAR.COM\r\n"), std::string::npos);
    // A field that would turn a terminal line around is neutralised.
    EXPECT_NE(QueryWhois("bidi.com").value.find("注册商：Registrar \xEF\xBF\xBDgnp.exe\r\n"), std::string::npos);
}

TEST_F(CurrentWhois, TheTldsWhoisServerIsFoundOnceAndIanasFailuresAreNamed)
{
    std::vector<std::string> asked;
    std::mutex mutex;
    kaldrani::testing::ScriptedServer iana(
        [&](const std::string& query) -> std::optional<kaldrani::testing::Reply> {
            const std::lock_guard lock(mutex);
            asked.push_back(query.substr(0, query.find('\r')));
            return kaldrani::testing::reply(standin::WhoisStandin::ianaAnswer(asked.back()));
        },
        0, "\r\n");
    const std::string cnnic = std::to_string(m_whois.cnnicPort());
    const auto route = [&](int ianaPort) {
        net::clearConnectToRules();
        net::addConnectToRules({{"whois.iana.org", "43", "127.0.0.1", std::to_string(ianaPort)},
                                {"whois.cnnic.cn", "43", "127.0.0.1", cnnic},
                                {"cwhois.cnnic.cn", "43", "127.0.0.1", cnnic},
                                {"", "443", "127.0.0.1", std::to_string(m_server.tlsPort())}});
    };
    route(iana.port());
    // The TLD alone is asked, and its record's whois: line followed: CNNIC for .cn and .中国.
    EXPECT_EQ(QueryWhois("example.cn").value, kaldrani::testing::crlfLines(standin::WhoisStandin::cnnicAnswer("example.cn")));
    EXPECT_EQ(QueryWhois("例子.中国").why(), "");
    EXPECT_EQ(QueryWhois("another.cn").why(), "");
    EXPECT_EQ(QueryWhois("example.zz").kind(), FailureKind::NoWhoisServer);
    EXPECT_EQ(QueryWhois("other.zz").kind(), FailureKind::NoWhoisServer);
    EXPECT_EQ(asked, (std::vector<std::string>{"cn", "xn--fiqs8s", "zz"})) << "each TLD asked once, then cached";
    std::ifstream cache(m_folder.path() / "cache" / "kaldrani" / "whois-servers.txt");
    const std::string cached(std::istreambuf_iterator<char>(cache), {});
    EXPECT_NE(cached.find("cn\twhois.cnnic.cn\t"), std::string::npos) << cached;
    EXPECT_NE(cached.find("xn--fiqs8s\tcwhois.cnnic.cn\t"), std::string::npos) << cached;
    EXPECT_NE(cached.find("zz\t-\t"), std::string::npos) << cached;

    // IANA refusing or silent: said as such, not as a missing server.
    std::filesystem::remove(m_folder.path() / "cache" / "kaldrani" / "whois-servers.txt");
    fetch::setSafetyReadTimeoutMs(300);
    route(kaldrani::testing::closedLoopbackPort());
    const fetch::Outcome<std::string> refused = QueryWhois("example.cn");
    EXPECT_EQ(refused.kind(), FailureKind::Refused) << refused.why();
    EXPECT_EQ(refused.value, "\r\n连接被拒绝");
    kaldrani::testing::ScriptedServer silent({kaldrani::testing::Reply{{}, kaldrani::testing::Reply::Then::Stall}}, 0, "\r\n");
    route(silent.port());
    const fetch::Outcome<std::string> timedOut = QueryWhois("example.cn");
    EXPECT_EQ(timedOut.kind(), FailureKind::TimedOut) << timedOut.why();
    EXPECT_EQ(timedOut.value, "\r\n网络超时");
    fetch::setSafetyReadTimeoutMs(10000);
}

TEST_F(CurrentWhois, TheBootstrapNeverComesInClearAndIsAskedAgainWhenARegistryMoved)
{
    const std::filesystem::path cache = m_folder.path() / "cache" / "kaldrani" / "rdap-dns.json";
    standin::Response downgrade;
    downgrade.status = 302;
    downgrade.reason = "Found";
    downgrade.headers.push_back({"Location", "http://data.iana.org/rdap/plain.json"});
    m_server.setAnswer("data.iana.org", "/rdap/dns.json", downgrade);
    QueryWhois("example.com");
    for (const standin::Request& r : m_server.requests())
        EXPECT_NE(r.path, "/rdap/plain.json") << "followed to http";
    EXPECT_FALSE(std::filesystem::exists(cache));

    // A record redirected to http is not fetched either.
    m_server.clearAnswers();
    standin::Response recordDowngrade = downgrade;
    recordDowngrade.headers = {{"Location", "http://rdap.verisign.com/com/v1/domain/plain.com"}};
    m_server.setAnswer(standin::kRdapRegistryHost, "/com/v1/domain/plain.com", recordDowngrade);
    const fetch::Outcome<std::string> plain = QueryWhois("plain.com");
    EXPECT_EQ(plain.value, "\r\n查询失败：服务器要求改用不加密的 http，已拒绝");
    EXPECT_TRUE(std::filesystem::exists(cache));

    // A copy naming a registry that has since lost .com: its "no such name" has the copy
    // fetched again when it is older than a day, and the registry named since is asked.
    const std::string moved = R"({"services": [[["com", "net", "xn--io0a7i"], ["https://rdap.old-registry.test/"]]]})";
    const auto writeCopy = [&](std::chrono::hours age) {
        std::ofstream(cache, std::ios::trunc) << moved;
        std::filesystem::last_write_time(cache, std::filesystem::file_time_type::clock::now() - age);
    };
    writeCopy(std::chrono::hours(2));
    EXPECT_EQ(QueryWhois("example.com").value, kWhoisNotRegistered) << "a young copy is trusted";
    writeCopy(std::chrono::hours(30));
    m_server.clearRequests();
    EXPECT_EQ(QueryWhois("example.com").value, standinRecord("example.com", "EXAMPLE.COM"));
    std::vector<std::string> hosts;
    for (const standin::Request& r : m_server.requests())
        hosts.push_back(r.host);
    EXPECT_EQ(hosts, (std::vector<std::string>{"rdap.old-registry.test", "data.iana.org", std::string(standin::kRdapRegistryHost),
                                               std::string(standin::kRdapRegistrarHost)}));
}

TEST_F(CurrentWhois, RawGivesTheAnswersAsTheyCame)
{
    const fetch::Outcome<std::string> raw = QueryDomainRegistration("example.com", true);
    ASSERT_EQ(raw.why(), "");
    EXPECT_EQ(raw.value.find(R"({"entities":)"), 0u) << raw.value.substr(0, 80);
    EXPECT_NE(raw.value.find(R"("objectClassName":"domain")"), std::string::npos);
    EXPECT_NE(raw.value.find("\n{"), std::string::npos) << "the registrar's answer follows";
    EXPECT_EQ(QueryDomainRegistration("example.cn", true).value, standin::WhoisStandin::cnnicAnswer("example.cn"));
}

TEST(ClassicWhois, TheClassicBaseKeepsTheWebForm)
{
    const std::string page = text::utf8ToGbk("<!-- start -->ok友情提示");
    kaldrani::testing::ScriptedServer server({kaldrani::testing::reply(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page)});
    net::addConnectToRules({{"", "", "127.0.0.1", std::to_string(server.port())}});
    ASSERT_EQ(profiles::activeProfile()->base, "classic");
    EXPECT_EQ(QueryWhois("例子.中国").value, "ok");
    net::clearConnectToRules();
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].rfind("GET /cgi-bin/whois?domain=??.?? HTTP/1.1\r\n", 0), 0u);
}

TEST(Port43, ReferralAndAnswerTextsAndRefusals)
{
    struct Case {
        const char* name;
        std::string answer;
        const char* server;
    } const cases[] = {
        {"a TLD's record: its whois: line", standin::WhoisStandin::ianaAnswer("cn"), "whois.cnnic.cn"},
        {".中国's record", standin::WhoisStandin::ianaAnswer("xn--fiqs8s"), "cwhois.cnnic.cn"},
        {"a full name's answer: its refer: line", standin::WhoisStandin::ianaAnswer("example.cn"), "whois.cnnic.cn"},
        {"a TLD without a server", standin::WhoisStandin::ianaAnswer("zz"), ""},
        {"an empty whois: line", "domain: ZZ\nwhois:\n", ""},
        {"refer: alone", "refer: evil.test\r\nX", "evil.test"},
        {"no host name there", "whois: a b;rm\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ianaWhoisServer(c.answer), c.server);
    }
    EXPECT_EQ(standin::WhoisStandin::ianaAnswer("cn").find("refer:"), std::string::npos) << "a TLD's record has no refer:";
    // GBK bytes of "注册商" come out as UTF-8; LF and CR LF both end up CR LF.
    EXPECT_EQ(whoisAnswerText("Registrar: \xd7\xa2\xb2\xe1\xc9\xcc\nA\r\nB"), "Registrar: 注册商\r\nA\r\nB");
    EXPECT_EQ(whoisAnswerText("名称: 例子\n"), "名称: 例子\r\n");
    EXPECT_TRUE(isWhoisRefusal("Your connection limit exceeded. Please slow down and try again later.\r\n"));
    EXPECT_TRUE(isWhoisRefusal("Queried interval is too short.\r\n"));
    EXPECT_FALSE(isWhoisRefusal(standin::WhoisStandin::cnnicAnswer("example.cn")));
    EXPECT_EQ(port43ExpiryDay(standin::WhoisStandin::cnnicAnswer("example.cn")),
              standin::registrationOf("example.cn").expires);
    EXPECT_EQ(port43ExpiryDay("Registry Expiry Date: 2027-08-13T04:00:00Z\n"), "2027-08-13");
    EXPECT_EQ(port43ExpiryDay("Expiration Time: soon\n"), "");
    EXPECT_EQ(port43DomainName(standin::WhoisStandin::cnnicAnswer("example.cn")), "example.cn");
    EXPECT_EQ(port43DomainName("   Domain Name: EXAMPLE.COM\r\n"), "example.com");
    EXPECT_EQ(port43DomainName("No matching record.\r\n"), "");
    EXPECT_EQ(whoisAnswerText("Registrant: \xE2\x80\xAEtxt.exe\n"), "Registrant: \xEF\xBF\xBDtxt.exe\r\n");
}

TEST(Port43, EveryWaitAndTheSizeAreBounded)
{
    const net::WhoisLimits limits{1000, 300, 800, 64 * 1024};
    struct Case {
        const char* name;
        kaldrani::testing::Reply reply;
        int gapMs;
        net::NetError::Kind kind;
    };
    std::vector<std::string> drip(200, "x");
    const Case cases[] = {
        {"a drip outlasts the deadline", {drip, kaldrani::testing::Reply::Then::Close}, 20, net::NetError::Kind::Deadline},
        {"a silent server", {{"% partial"}, kaldrani::testing::Reply::Then::Stall}, 0, net::NetError::Kind::TimedOut},
        {"a flood is cut off", {{std::string(256 * 1024, 'x')}, kaldrani::testing::Reply::Then::Stall}, 0,
         net::NetError::Kind::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kaldrani::testing::ScriptedServer server({c.reply}, c.gapMs, "\r\n");
        const auto start = std::chrono::steady_clock::now();
        try {
            net::askWhoisServer("127.0.0.1", server.port(), "example.cn", limits);
            ADD_FAILURE() << "no failure";
        } catch (const net::NetError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], "example.cn\r\n");
    }
    EXPECT_THROW(net::askWhoisServer("127.0.0.1", 1, "a\r\nb", limits), net::NetError);
}

TEST(Port43, TheSameBytesAsTheSystemsWhoisCommand)
{
    standin::WhoisStandin servers;
    const std::string port = std::to_string(servers.cnnicPort());
    const kaldrani::testing::ProcessResult whois
        = kaldrani::testing::runProcess({"/usr/bin/whois", "-h", "127.0.0.1", "-p", port, "example.cn"}, {});
    ASSERT_EQ(whois.exitCode, 0) << whois.err;
    const std::string ours = net::askWhoisServer("127.0.0.1", servers.cnnicPort(), "example.cn", {});
    EXPECT_EQ(ours, standin::WhoisStandin::cnnicAnswer("example.cn"));
    EXPECT_EQ(kaldrani::testing::crlfLines(whois.out), whoisAnswerText(ours));
}

} // namespace
} // namespace kaldrani::lookups
