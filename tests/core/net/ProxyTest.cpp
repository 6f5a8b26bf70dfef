#include "core/net/CertificateProbe.h"
#include "core/net/HttpClient.h"
#include "core/net/Proxy.h"
#include "core/net/Resolver.h"
#include "core/net/Tls.h"
#include "core/net/TcpConnection.h"

#include "ClosedPort.h"
#include "FetchFixture.h"
#include "ProxyPeers.h"
#include "ScriptedServer.h"
#include "TestDnsServer.h"
#include "TlsPeers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <netdb.h>
#include <thread>

using kaldrani::testing::okAnswer;

using namespace kaldrani::net;
using kaldrani::testing::Microsocks;
using kaldrani::testing::reply;
using kaldrani::testing::ScriptedServer;
using kaldrani::testing::Tinyproxy;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(ProxyAddress, Parsing)
{
    struct Case {
        const char* name;
        const char* url;
        const char* display; // "" when it must not read
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"no scheme is http, port 1080", "proxy.example", "http://proxy.example:1080", "", ""},
        {"http with port", "http://127.0.0.1:3128/", "http://127.0.0.1:3128", "", ""},
        {"credentials decoded", "http://al%40ice:p%3Ass@proxy:8080", "http://proxy:8080", "al@ice", "p:ss"},
        {"user without password", "socks5://bob@[::1]:1081", "socks5://[::1]:1081", "bob", ""},
        {"scheme in capitals", "SOCKS5H://h:9", "socks5h://h:9", "", ""},
        {"password with @", "http://u:a@b@h:1", "http://h:1", "u", "a@b"},
        {"https proxy not spoken", "https://h:1", "", "", ""},
        {"port zero", "http://h:0", "", "", ""},
        {"port too big", "http://h:65536", "", "", ""},
        {"no host", "http://:3128", "", "", ""},
        {"a path", "http://h:1/x", "", "", ""},
        {"unclosed bracket", "http://[::1:1", "", "", ""},
        {"no IPv6 address in brackets", "http://[proxy]:1", "", "", ""},
        {"a blank in the host", "http://pro xy:1", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.display == '\0') {
            EXPECT_THROW(parseProxyUrl(c.url), std::invalid_argument);
            continue;
        }
        const ProxyAddress p = parseProxyUrl(c.url);
        EXPECT_EQ(p.display(), c.display);
        EXPECT_EQ(p.user, c.user);
        EXPECT_EQ(p.password, c.password);
    }
}

// Whatever sits between "://" and "@", and after the first ":" of an address without
// "@", may be a password typed where a host was meant: no text ever shows it, neither the
// address's fault nor the failure of a proxy that was never reached.
TEST(ProxyAddress, TextThatMayBeACredentialIsNeverShown)
{
    struct Case {
        const char* name;
        const char* url;
        const char* fault; // "" when it reads, and fails only when the fetch tries it
        std::vector<const char*> secrets;
    };
    const Case cases[] = {
        {"password as the port", "http://alice:s3cret", "代理地址无效：端口须为 1 到 65535 的整数", {"s3cret"}},
        {"the same, a slash after", "http://alice:s3cret/", "代理地址无效：端口须为 1 到 65535 的整数", {"s3cret"}},
        {"an encoded @ is no @", "http://alice:Pa55w0rd%40host", "代理地址无效：端口须为 1 到 65535 的整数",
         {"Pa55w0rd", "host"}},
        {"a fragment", "http://127.0.0.1:1#alice:s3cret", "代理地址无效：端口须为 1 到 65535 的整数", {"alice", "s3cret"}},
        {"a bad port after credentials", "http://u:topsecret@h:99999", "代理地址无效：端口须为 1 到 65535 的整数",
         {"topsecret", "99999"}},
        {"an unknown scheme", "ftp://u:topsecret@h", "代理地址无效：协议须为 http、socks5 或 socks5h", {"topsecret", "ftp"}},
        {"a path", "http://u:pa/ss@h", "代理地址无效：代理地址不含路径", {"pa", "ss"}},
        {"a percent in the host", "socks5h://Pa55w0rd%21:1", "代理地址无效：主机名含不允许的字符", {"Pa55w0rd"}},
        {"a password as the host", "socks5://Pa55w0rd", "", {"Pa55w0rd"}},
        {"a password as the port of a host", "http://alice:1234", "", {"1234"}},
    };
    // Nothing is asked of the network: every connection is refused, every name unknown.
    setSocketOpener([](const std::string& host, int) {
        if (host == "Pa55w0rd")
            throw NetError(NetError::Kind::Socket, socketErrorMessage(EAI_NONAME, "Host not found."), EAI_NONAME);
        return -1;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        try {
            parseProxyUrl(c.url);
            EXPECT_STREQ(c.fault, "") << "read";
            THttpClient client;
            client.Proxy = ProxyRules();
            client.Proxy.everything = c.url;
            client.FetchPage("http://service.test/");
            ADD_FAILURE() << "fetched";
        } catch (const std::invalid_argument& e) {
            shown = e.what();
            EXPECT_EQ(shown, c.fault);
        } catch (const NetError& e) {
            shown = e.what();
            EXPECT_EQ(e.kind(), NetError::Kind::Proxy);
        }
        for (const char* secret : c.secrets)
            EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
    }
    setSocketOpener({});
}

TEST(ProxyAddress, NoProxyMatching)
{
    struct Case {
        const char* name;
        const char* noProxy;
        const char* host;
        int port;
        bool exempt;
    };
    const Case cases[] = {
        {"star exempts all", "*", "www.baidu.com", 80, true},
        {"star among others is no wildcard", "a.com,*", "b.com", 80, false},
        {"same name", "example.com", "example.com", 80, true},
        {"name under it", "example.com", "www.example.com", 80, true},
        {"leading dot", ".example.com", "example.com", 80, true},
        {"leading dot, name under it", ".example.com", "a.b.example.com", 443, true},
        {"suffix is not a label", "example.com", "badexample.com", 80, false},
        {"case and final dot", "EXAMPLE.com.", "www.Example.COM.", 80, true},
        {"blanks and commas", " a.test , example.com\tb.test", "example.com", 80, true},
        {"port matches", "example.com:8080", "example.com", 8080, true},
        {"port differs", "example.com:8080", "example.com", 80, false},
        {"IPv4 exact", "127.0.0.1", "127.0.0.1", 80, true},
        {"IPv4 network", "10.0.0.0/8", "10.20.30.40", 80, true},
        {"IPv4 outside network", "10.0.0.0/8", "11.0.0.1", 80, false},
        {"name entry never matches an address", "0.1", "10.0.0.1", 80, false},
        {"IPv6 bare", "::1", "::1", 80, true},
        {"IPv6 bracketed with port", "[::1]:3000", "::1", 3000, true},
        {"IPv6 network", "fd00::/8", "fd12::1", 80, true},
        {"empty list", "", "example.com", 80, false},
        {"empty entries", ",,", "example.com", 80, false},
        {"bad network size", "10.0.0.0/99", "10.0.0.1", 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(noProxyMatches(c.noProxy, c.host, c.port), c.exempt);
    }
}

TEST(ProxyAddress, WhichProxyAFetchTakes)
{
    const std::map<std::string, std::string> environment = {
        {"http_proxy", "http://plain:1"},   {"HTTP_PROXY", "http://never:1"}, {"HTTPS_PROXY", "http://secure:2"},
        {"ALL_PROXY", "socks5://every:3"}, {"no_proxy", "local.test"},
    };
    const ProxyRules fromEnvironment = ProxyRules::fromEnvironment([&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
    const auto via = [](const ProxyRules& rules, const char* scheme, const char* host) {
        const auto p = rules.proxyFor(scheme, host, 80);
        return p ? p->display() : std::string("direct");
    };
    EXPECT_EQ(via(fromEnvironment, "http", "a.test"), "http://plain:1");
    EXPECT_EQ(via(fromEnvironment, "https", "a.test"), "http://secure:2");
    EXPECT_EQ(via(fromEnvironment, "http", "www.local.test"), "direct");

    ProxyRules onlyAll = fromEnvironment;
    onlyAll.httpProxy.clear();
    onlyAll.httpsProxy.clear();
    EXPECT_EQ(via(onlyAll, "http", "a.test"), "socks5://every:3");

    ProxyRules given = fromEnvironment;
    given.everything = "socks5h://given:4";
    EXPECT_EQ(via(given, "https", "a.test"), "socks5h://given:4");
    EXPECT_EQ(via(given, "https", "local.test"), "direct");
    given.everything = "";
    EXPECT_EQ(via(given, "https", "a.test"), "direct");

    ProxyRules service = given;
    service.service = "http://own:5";
    EXPECT_EQ(via(service, "https", "local.test"), "http://own:5");
    service.service = "";
    EXPECT_EQ(via(service, "http", "a.test"), "direct");
}

// Plain HTTP and CONNECT through a real tinyproxy, with and without Basic credentials.
TEST(Proxy, ThroughTinyproxy)
{
    ScriptedServer server([](const std::string&) { return reply(okAnswer("through the proxy")); });
    {
        Tinyproxy proxy;
        EXPECT_EQ(fetchVia(proxy.url(), server.url("/p?q=1")).body, "through the proxy");
    }
    // The request names the whole address on its way to the proxy; the proxy passes on the
    // path form.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("GET /p?q=1 HTTP/1.")) << server.requests()[0];

    Tinyproxy guarded("alice", "s3cret");
    EXPECT_EQ(fetchVia(guarded.url("alice", "s3cret"), server.url()).body, "through the proxy");
    EXPECT_EQ(fetchVia(guarded.url(), server.url()).error, "proxy: 407 authentication required");
    // The proxy's password never reached the service.
    for (const std::string& request : server.requests())
        EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos) << request;

    kaldrani::testing::TestCertificates certs;
    kaldrani::testing::NginxServer nginx(certs);
    addTrustAnchorFile(certs.file("ca.pem"));
    // CONNECT to an IP address: the certificate names a.example, so the failure is the
    // certificate's, seen through the tunnel.
    const std::string tlsUrl = "https://127.0.0.1:" + std::to_string(nginx.tlsPort()) + "/ca.pem";
    const FetchOutcome tunnelled = fetchVia(guarded.url("alice", "s3cret"), tlsUrl);
    EXPECT_TRUE(tunnelled.error.starts_with("TLS: certificate is for a.example")) << tunnelled.error;
    EXPECT_EQ(fetchVia(guarded.url(), tlsUrl).error, "proxy: 407 authentication required");
    // tinyproxy refuses wrong credentials with 401; on a tunnel that is the proxy's answer.
    EXPECT_EQ(fetchVia(guarded.url("alice", "wrong"), tlsUrl).error,
              "proxy: 401 Unauthorized (CONNECT 127.0.0.1:" + std::to_string(nginx.tlsPort()) + ")");
}

TEST(Proxy, TlsThroughConnectAndSocks)
{
    kaldrani::testing::TestCertificates certs;
    kaldrani::testing::NginxServer nginx(certs);
    addTrustAnchorFile(certs.file("ca.pem"));
    const std::string port = std::to_string(nginx.tlsPort());
    const std::string ca = readFile(certs.file("ca.pem"));

    // With SOCKS5 the program looks a.example up itself (its own name server here), so the
    // certificate's name matches and the page arrives through the tunnel.
    Microsocks socks;
    kaldrani::testing::TestDnsServer dns(std::map<std::string, std::vector<std::string>>{{"a.example", {"127.0.0.1"}}});
    setNameServers(dns.address());
    const FetchOutcome named = fetchVia("socks5://127.0.0.1:" + std::to_string(socks.port()), "https://a.example:" + port + "/ca.pem");
    setNameServers({});
    EXPECT_EQ(named.body, ca) << named.error;

    // The proxies resolve a.example with the system's hosts file, which does not hold it: an
    // address reaches nginx, and the failure is the certificate's name, seen through the tunnel.
    Tinyproxy tinyproxy;
    for (const std::string& proxy : {tinyproxy.url(), "socks5h://127.0.0.1:" + std::to_string(socks.port())}) {
        SCOPED_TRACE(proxy);
        const FetchOutcome got = fetchVia(proxy, "https://127.0.0.1:" + port + "/ca.pem");
        EXPECT_TRUE(got.error.starts_with("TLS: certificate is for a.example")) << got.error;
    }
}

// SOCKS5 with both name modes, against a real microsocks.
TEST(Proxy, ThroughMicrosocks)
{
    ScriptedServer server([](const std::string&) { return reply(okAnswer("socks")); });
    Microsocks open;
    const std::string port = std::to_string(open.port());
    EXPECT_EQ(fetchVia("socks5://127.0.0.1:" + port, server.url()).body, "socks");
    // localhost: the program's own lookup gives an address; the proxy's gives its own.
    const std::string byName = "http://localhost:" + std::to_string(server.port()) + "/";
    EXPECT_EQ(fetchVia("socks5://127.0.0.1:" + port, byName).body, "socks");
    EXPECT_EQ(fetchVia("socks5h://127.0.0.1:" + port, byName).body, "socks");
    ASSERT_EQ(server.requests().size(), 3u);
    // The request bytes are the same as a direct fetch's.
    EXPECT_TRUE(server.requests()[2].starts_with("GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) + "\r\n"))
        << server.requests()[2];

    Microsocks guarded("bob", "pw");
    const std::string guardedPort = std::to_string(guarded.port());
    EXPECT_EQ(fetchVia("socks5h://bob:pw@127.0.0.1:" + guardedPort, server.url()).body, "socks");
    EXPECT_EQ(fetchVia("socks5h://bob:nope@127.0.0.1:" + guardedPort, server.url()).error, "proxy: SOCKS5 authentication failed");
    EXPECT_EQ(fetchVia("socks5h://127.0.0.1:" + guardedPort, server.url()).error, "proxy: SOCKS5 authentication required");

    const std::string closed = std::to_string(kaldrani::testing::closedLoopbackPort());
    const FetchOutcome unreachable = fetchVia("socks5h://127.0.0.1:" + port, "http://127.0.0.1:" + closed + "/");
    EXPECT_TRUE(unreachable.error.starts_with("proxy: SOCKS5 ")) << unreachable.error;
}

TEST(Proxy, FailuresAreTheProxys)
{
    const std::string closed = std::to_string(kaldrani::testing::closedLoopbackPort());
    ScriptedServer server([](const std::string&) { return reply(okAnswer("never")); });
    struct Case {
        const char* name;
        std::string proxy;
        std::string error;
        int code;
    };
    const Case cases[] = {
        {"refused", "http://user:secret@127.0.0.1:" + closed, "proxy: connection refused by 127.0.0.1", ECONNREFUSED},
        {"refused SOCKS", "socks5h://127.0.0.1:" + closed, "proxy: connection refused by 127.0.0.1", ECONNREFUSED},
        {"not a proxy address", "ftp://127.0.0.1:1", "proxy: 代理地址无效：协议须为 http、socks5 或 socks5h", 0},
        {"no such proxy host", "http://proxy.invalid:3128", "proxy: the proxy's host name is not found", EAI_NONAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            THttpClient client;
            client.Proxy = ProxyRules();
            client.Proxy.everything = c.proxy;
            client.FetchPage(server.url());
            ADD_FAILURE() << "fetched";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), NetError::Kind::Proxy);
            EXPECT_EQ(std::string(e.what()), c.error);
            EXPECT_EQ(e.code(), c.code);
        }
    }
    EXPECT_EQ(server.connections(), 0);
}

TEST(Proxy, ARotationSetsAFailedProxyAsideOnce)
{
    ScriptedServer server([](const std::string&) { return reply(okAnswer("rotated")); });
    Tinyproxy tinyproxy;
    const std::string closed = std::to_string(kaldrani::testing::closedLoopbackPort());
    std::vector<std::string> told;
    const auto rotation = std::make_shared<ProxyRotation>(
        std::vector<ProxyAddress>{parseProxyUrl("http://u:secret@127.0.0.1:" + closed), parseProxyUrl(tinyproxy.url())},
        [&told](const ProxyAddress& proxy, const std::string& why) { told.push_back(proxy.display() + " " + why); });
    const std::string port = std::to_string(server.port());
    for (const std::string host : {"127.0.0.1", "localhost", "127.0.0.1", "LOCALHOST"}) {
        SCOPED_TRACE(host);
        const FetchOutcome got = capture([&] {
            THttpClient client;
            client.Proxy = ProxyRules();
            client.Proxy.rotation = rotation;
            return client.FetchPage("http://" + host + ":" + port + "/");
        });
        EXPECT_EQ(got.body, "rotated") << got.error;
    }
    EXPECT_EQ(told, std::vector<std::string>{"http://127.0.0.1:" + closed + " proxy: connection refused by 127.0.0.1"});
    EXPECT_EQ(server.requests().size(), 4u);

    // Once every proxy is set aside, a fetch says why instead of going direct.
    rotation->setAside(parseProxyUrl(tinyproxy.url()), "proxy: gone", ECONNRESET);
    THttpClient client;
    client.Proxy = ProxyRules();
    client.Proxy.rotation = rotation;
    EXPECT_EQ(capture([&] { return client.FetchPage(server.url()); }).error, "proxy: every proxy of the list failed, the last: gone");
}

// Each proxy is tried at most once per fetch, whatever the rules send back to it: a
// service's own proxy that refuses, beside a list, used to be asked again at once until
// the deadline (some 50,000 connects in two seconds, reported as the deadline). The
// refusal is the fetch's failure; a list whose every proxy failed rests before its next
// round.
TEST(Proxy, ARefusedProxyIsTriedOncePerFetchAndReportedAsRefused)
{
    std::map<std::string, int> connects;
    setSocketOpener([&connects](const std::string& host, int) {
        ++connects[host];
        return -1;
    });
    const auto rotation = std::make_shared<ProxyRotation>(
        std::vector<ProxyAddress>{parseProxyUrl("http://one.test:1"), parseProxyUrl("socks5://u:pw@two.test:2")}, nullptr,
        std::chrono::milliseconds(300));
    const auto fetch = [&rotation](std::optional<std::string> serviceProxy) {
        try {
            THttpClient client;
            client.Proxy = ProxyRules();
            client.Proxy.rotation = rotation;
            client.Proxy.service = serviceProxy;
            client.FetchTimeout = 2000;
            client.FetchPage("http://service.test/");
            return std::pair<std::string, int>("fetched", 0);
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), NetError::Kind::Proxy);
            return std::pair<std::string, int>(e.what(), e.code());
        }
    };
    using Failure = std::pair<std::string, int>;
    EXPECT_EQ(fetch("http://own.test:3"), Failure("proxy: connection refused by own.test", ECONNREFUSED));
    EXPECT_EQ(connects, (std::map<std::string, int>{{"own.test", 1}}));

    EXPECT_EQ(fetch(std::nullopt), Failure("proxy: connection refused by two.test", ECONNREFUSED));
    EXPECT_EQ(connects, (std::map<std::string, int>{{"own.test", 1}, {"one.test", 1}, {"two.test", 1}}));
    // The round is over: no connect until the pause has passed.
    EXPECT_EQ(fetch(std::nullopt),
              Failure("proxy: every proxy of the list failed, the last: connection refused by two.test", ECONNREFUSED));
    EXPECT_EQ(connects.at("one.test") + connects.at("two.test"), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(fetch(std::nullopt).second, ECONNREFUSED);
    EXPECT_EQ(connects.at("one.test") + connects.at("two.test"), 4);
    setSocketOpener({});
}

// health's certificate check goes where a fetch of https://HOST/ would: through the
// proxy the rules give.
TEST(Proxy, TheCertificateProbeGoesThroughTheProxy)
{
    kaldrani::testing::TestCertificates certs;
    kaldrani::testing::NginxServer nginx(certs);
    addTrustAnchorFile(certs.file("ca.pem"));
    Microsocks socks;
    kaldrani::testing::TestDnsServer dns(std::map<std::string, std::vector<std::string>>{{"a.example", {"127.0.0.1"}}});
    setNameServers(dns.address());
    ProxyRules rules;
    rules.everything = "socks5://127.0.0.1:" + std::to_string(socks.port());
    const CertificateInfo info = probeCertificate("a.example", nginx.tlsPort(), 5000, rules);
    setNameServers({});
    EXPECT_EQ(info.expires.size(), 10u) << info.expires;

    ScriptedServer asked([](const std::string&) { return reply("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"); });
    rules.everything = "http://127.0.0.1:" + std::to_string(asked.port());
    try {
        probeCertificate("a.example", 443, 5000, rules);
        ADD_FAILURE() << "probed";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::Proxy);
        EXPECT_EQ(std::string(e.what()), "proxy: 403 Forbidden (CONNECT a.example:443)");
    }
    ASSERT_EQ(asked.requests().size(), 1u);
    EXPECT_TRUE(asked.requests()[0].starts_with("CONNECT a.example:443 HTTP/1.1\r\n")) << asked.requests()[0];
}
