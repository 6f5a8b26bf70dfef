#include "core/net/ConnectTo.h"
#include "core/net/Resolver.h"
#include "core/net/TcpConnection.h"
#include "core/net/Tls.h"
#include "core/net/TlsTransport.h"

#include "FetchFixture.h"
#include "ProxyPeers.h"
#include "TestDnsServer.h"
#include "TlsPeers.h"
#include "core/sys/LoopbackListener.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

using namespace kaldrani::net;

namespace {

// One GET over a fresh connection; whether its handshake resumed a session.
bool fetchResumed(const std::string& host, int port)
{
    TcpConnection connection;
    connection.open(host, port, 5000);
    connection.startTls(host, 5000);
    const bool resumed = connection.tlsResumed();
    connection.sendAll("GET /ca.pem HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n", 5000);
    // Reading the answer also reads the tickets a TLS 1.3 server sends after the handshake.
    connection.readToEnd(nullptr, 1 << 20, 5000, "too large");
    return resumed;
}

} // namespace

TEST(TlsSessions, ALaterConnectionToTheSameServerResumes)
{
    kaldrani::testing::TestCertificates certs;
    kaldrani::testing::OpensslServer server(certs, "good");
    addTrustAnchorFile(certs.file("ca.pem"));
    clearSessionStore();
    addConnectToRules({parseConnectTo("a.example::127.0.0.1:")});
    EXPECT_FALSE(fetchResumed("a.example", server.port()));
    EXPECT_TRUE(fetchResumed("a.example", server.port()));
    EXPECT_TRUE(fetchResumed("a.example", server.port()));
    clearSessionStore();
    EXPECT_FALSE(fetchResumed("a.example", server.port()));
    clearConnectToRules();
}

// A server that answers one request and says goodbye (close_notify) right behind the answer,
// keeping the TCP connection open until told: the goodbye reaches the client with the answer,
// in the same read when records are read ahead, where no poll of the socket sees it.
TEST(TlsSessions, AGoodbyeReadWithTheAnswerMakesAKeptConnectionUnfitForReuse)
{
    kaldrani::testing::TestCertificates certs;
    addTrustAnchorFile(certs.file("ca.pem"));
    kaldrani::sys::LoopbackListener listener;
    std::promise<void> checked;
    std::thread server([&listener, &certs, done = checked.get_future()] {
        kaldrani::sys::UniqueFd fd = listener.accept();
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, certs.file("good.pem").c_str());
        SSL_CTX_use_PrivateKey_file(context, certs.file("good.key").c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd.get());
        char request[4096];
        std::size_t n = 0;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        if (SSL_accept(ssl) == 1 && SSL_read_ex(ssl, request, sizeof request, &n) == 1) {
            SSL_write_ex(ssl, answer.data(), answer.size(), &n);
            SSL_shutdown(ssl);
        }
        done.wait_for(std::chrono::seconds(10));
        SSL_free(ssl);
        SSL_CTX_free(context);
    });
    addConnectToRules({parseConnectTo("a.example::127.0.0.1:" + std::to_string(listener.port()))});
    TcpConnection connection;
    connection.open("a.example", 443, 5000);
    connection.startTls("a.example", 5000);
    connection.sendAll("GET / HTTP/1.1\r\nHost: a.example\r\n\r\n", 5000);
    // Both records are in the socket before the first read.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string line;
    EXPECT_EQ(connection.readLine(line, 5000, 1000), TcpConnection::LineResult::Line);
    std::string rest;
    connection.readExact(&rest, std::string("Content-Length: 2\r\n\r\nok").size(), 5000);
    EXPECT_EQ(rest, "Content-Length: 2\r\n\r\nok");
    // Each look sees the goodbye, whichever took it from the socket first.
    EXPECT_TRUE(connection.peerClosed());
    EXPECT_FALSE(connection.idleAndClean());
    EXPECT_TRUE(connection.peerClosed());
    checked.set_value();
    server.join();
    clearConnectToRules();
}

// A session is offered again only on the route that received it: a server reached
// directly and through a proxy, or through two proxies, cannot link the requests by their
// ticket. (Sessions were kept under the name and the port connected to, which through a
// proxy is the proxy's: two proxies on one port shared them.)
TEST(TlsSessions, ASessionIsResumedOnlyByTheRouteThatReceivedIt)
{
    kaldrani::testing::TestCertificates certs;
    kaldrani::testing::OpensslServer server(certs, "good");
    addTrustAnchorFile(certs.file("ca.pem"));
    kaldrani::testing::Microsocks socks;
    // The program looks the name up itself for SOCKS5 and for the direct fetch alike.
    kaldrani::testing::TestDnsServer dns(std::map<std::string, std::vector<std::string>>{{"a.example", {"127.0.0.1"}}});
    setNameServers(dns.address());
    clearSessionStore();
    auto* context = static_cast<SSL_CTX*>(tlsLibrary().nativeContext());
    const std::string url = "https://a.example:" + std::to_string(server.port()) + "/ca.pem";
    const std::string port = std::to_string(socks.port());
    // Whether a fetch by route (a proxy's address, "" direct) resumed a session.
    const auto resumed = [&](const std::string& route) {
        const long before = SSL_CTX_sess_hits(context);
        EXPECT_EQ(fetchVia(route, url).error, "");
        return SSL_CTX_sess_hits(context) > before;
    };
    struct Step {
        const char* name;
        std::string route;
        bool resumed;
    };
    const Step steps[] = {
        {"direct, first", "", false},
        {"direct again", "", true},
        {"through a proxy, first", "socks5://127.0.0.1:" + port, false},
        {"through it again", "socks5://127.0.0.1:" + port, true},
        {"the same proxy as another user", "socks5://someone@127.0.0.1:" + port, false},
        {"through the same port by another name", "socks5://localhost:" + port, false},
        {"direct after all that", "", true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(resumed(step.route), step.resumed);
    }
    setNameServers({});
    clearSessionStore();
}
