#include "core/net/ConnectTo.h"
#include "core/net/HttpClient.h"
#include "core/net/Resolver.h"
#include "core/net/StopSignal.h"
#include "core/net/TcpConnection.h"

#include "FetchFixture.h"
#include "ScriptedServer.h"
#include "TestDnsServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using kaldrani::testing::okAnswer;

using namespace kaldrani::net;
using kaldrani::testing::reply;
using kaldrani::testing::ScriptedServer;
using kaldrani::testing::TestDnsServer;

namespace {

// Points every lookup of the test at its own name server, and back at the system's after.
struct NameServers {
    explicit NameServers(const TestDnsServer& server) { setNameServers(server.address()); }
    ~NameServers() { setNameServers({}); }
};

std::vector<std::string> texts(const std::vector<SocketAddress>& addresses)
{
    std::vector<std::string> out;
    for (const auto& a : addresses)
        out.push_back(a.text());
    return out;
}

// One HTTP answer on [::1], then closes.
class Ipv6Server {
public:
    Ipv6Server()
    {
        m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 4) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no IPv6 loopback");
        m_port = ntohs(address.sin6_port);
        m_thread = std::thread([this] {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return;
            const int client = ::accept(m_fd, nullptr, nullptr);
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(n));
            }
            const std::string answer = okAnswer("over IPv6");
            (void)!::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    ~Ipv6Server()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

SocketAddress address(const std::string& host, int port)
{
    return *literalAddress(host, port);
}

} // namespace

TEST(Resolver, HappyEyeballsOrder)
{
    struct Case {
        const char* name;
        std::vector<std::string> given;
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {"IPv4 only keeps its order", {"10.0.0.2", "10.0.0.1"}, {"10.0.0.2:80", "10.0.0.1:80"}},
        {"IPv6 first even when listed last", {"10.0.0.1", "10.0.0.2", "fe80::1"}, {"[fe80::1]:80", "10.0.0.1:80", "10.0.0.2:80"}},
        {"families alternate", {"::1", "::2", "::3", "10.0.0.1"}, {"[::1]:80", "10.0.0.1:80", "[::2]:80", "[::3]:80"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SocketAddress> given;
        for (const auto& text : c.given)
            given.push_back(address(text, 80));
        EXPECT_EQ(texts(happyEyeballsOrder(given)), c.tried);
    }
}

TEST(Resolver, LooksUpBothFamiliesFromTheServer)
{
    TestDnsServer dns({{"both.test", {"::1", "127.0.0.1"}}, {"v4.test", {"127.0.0.3", "127.0.0.4"}}});
    NameServers servers(dns);
    auto found = texts(lookUpHost("both.test", 8080, std::nullopt));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"127.0.0.1:8080", "[::1]:8080"}));
    EXPECT_EQ(texts(lookUpHost("V4.Test", 1, std::nullopt)), (std::vector<std::string>{"127.0.0.3:1", "127.0.0.4:1"}));
    EXPECT_EQ(texts(lookUpHost("::1", 5, std::nullopt)), std::vector<std::string>{"[::1]:5"});

    const int before = dns.questions();
    for (const char* name : {"nothing.test", "x.invalid", "INVALID."}) {
        SCOPED_TRACE(name);
        try {
            lookUpHost(name, 80, std::nullopt);
            FAIL() << "found";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), NetError::Kind::Socket);
            EXPECT_STREQ(e.what(), "Socket Error # -2\r\nHost not found.");
        }
    }
    // Only the name that may exist was asked for.
    EXPECT_GT(dns.questions(), before);
    const int afterUnknown = dns.questions();
    EXPECT_THROW(lookUpHost("y.invalid", 80, std::nullopt), NetError);
    EXPECT_EQ(dns.questions(), afterUnknown);
}

TEST(Resolver, AFirstAddressThatRefusesGivesWayToTheNext)
{
    ScriptedServer server({reply(okAnswer("second")), reply(okAnswer("second again"))});
    // Nothing listens on ::1 or 127.0.0.2 at that port: both refuse at once.
    TestDnsServer dns({{"v6-down.test", {"::1", "127.0.0.1"}}, {"v4-down.test", {"127.0.0.2", "127.0.0.1"}}});
    NameServers servers(dns);
    const std::string port = std::to_string(server.port());
    EXPECT_EQ(fetchStream("http://v6-down.test:" + port + "/").body, "second");
    EXPECT_EQ(fetchStream("http://v4-down.test:" + port + "/").body, "second again");
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[1].find("Host: v4-down.test:" + port + "\r\n"), std::string::npos);

    // When none answers, the last refusal is the failure.
    TestDnsServer none({{"down.test", {"127.0.0.2", "127.0.0.3"}}});
    NameServers noServers(none);
    EXPECT_EQ(fetchStream("http://down.test:" + port + "/").error, "Socket Error # 111\r\nConnection refused.");
}

TEST(Resolver, Ipv6LoopbackLiteralAndConnectTo)
{
    {
        Ipv6Server server;
        EXPECT_EQ(fetchStream("http://[::1]:" + std::to_string(server.port()) + "/").body, "over IPv6");
    }
    Ipv6Server server;
    addConnectToRules({parseConnectTo("www.example.test:80:[::1]:" + std::to_string(server.port()))});
    const FetchOutcome got = fetchStream("http://www.example.test/");
    clearConnectToRules();
    EXPECT_EQ(got.body, "over IPv6");
}

TEST(Resolver, ASlowLookupEndsOnStopAndAtTheDeadline)
{
    TestDnsServer dns({}, {"slow.test"});
    NameServers servers(dns);
    using Clock = std::chrono::steady_clock;

    StopSignal stop;
    Clock::time_point raised;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        raised = Clock::now();
        stop.raise();
    });
    FetchOutcome stopped;
    {
        StopScope scope(stop);
        stopped = fetchStream("http://slow.test/");
    }
    const auto ended = Clock::now();
    stopper.join();
    EXPECT_EQ(stopped.error, "Run stopped.");
    EXPECT_GT(dns.questions(), 0);
    EXPECT_LT(ended - raised, std::chrono::milliseconds(100));

    const FetchOutcome late = capture([] {
        THttpClient client;
        client.FetchTimeout = 150;
        return client.FetchPage("http://slow.test/");
    });
    EXPECT_EQ(late.error, "Fetch deadline exceeded.");
}

// A name server that fails, refuses, garbles or answers with no usable address: each
// failure has its own code, and none waits for c-ares's schedule of retries.
TEST(Resolver, HostileNameServersFailWithTheirOwnCodes)
{
    TestDnsServer dns({{"blocked.test", {"0.0.0.0", "::"}},
                       {"half.test", {"0.0.0.0", "127.0.0.7"}},
                       {"failing.test", {"127.0.0.1"}},
                       {"refusing.test", {"127.0.0.1"}},
                       {"garbled.test", {"127.0.0.1"}}});
    dns.misbehave("failing.test", TestDnsServer::Misbehaviour::ServFail);
    dns.misbehave("refusing.test", TestDnsServer::Misbehaviour::Refused);
    dns.misbehave("garbled.test", TestDnsServer::Misbehaviour::Malformed);
    NameServers servers(dns);
    struct Case {
        const char* name;
        const char* host;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"NXDOMAIN", "nothing.test", EAI_NONAME, "Host not found."},
        {"only 0.0.0.0 and ::, which would reach this machine", "blocked.test", EAI_NONAME,
         "Host not found (the name server gave no usable address)."},
        {"SERVFAIL", "failing.test", EAI_AGAIN, "The name server failed or refused to answer."},
        {"REFUSED", "refusing.test", EAI_AGAIN, "The name server failed or refused to answer."},
        {"a record past the datagram's end", "garbled.test", EAI_FAIL, "The name server's answer is malformed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        try {
            lookUpHost(c.host, 80, std::nullopt, 5000);
            ADD_FAILURE() << "found";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), NetError::Kind::Socket);
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), "Socket Error # " + std::to_string(c.code) + "\r\n" + c.text);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    }
    // 0.0.0.0 beside a real address is dropped, the real one kept.
    EXPECT_EQ(texts(lookUpHost("half.test", 80, std::nullopt)), std::vector<std::string>{"127.0.0.7:80"});
}

// A silent name server fails the lookup within the connect's bound (c-ares alone would
// wait 75 s), as a connect failure the page fetch reports like any other.
TEST(Resolver, ASilentNameServerFailsWithinTheConnectBound)
{
    TestDnsServer dns({}, {"silent.test"});
    NameServers servers(dns);
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    try {
        lookUpHost("silent.test", 80, std::nullopt, 400);
        ADD_FAILURE() << "found";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetError::Kind::Socket);
        EXPECT_EQ(e.code(), EAI_AGAIN);
    }
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(400));
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));

    started = Clock::now();
    const FetchOutcome got = capture([] {
        THttpClient client;
        client.ConnectTimeout = 300;
        return client.FetchPage("http://silent.test/");
    });
    EXPECT_EQ(got.error, "Socket Error # -3\r\nThe name server did not answer.");
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(1500));
}

// One channel and one cache for the process: an answer is asked for once while its TTL
// lasts, by any thread, and asked for again once it has run out or when it had none.
TEST(Resolver, AnswersAreKeptForTheirTtlAndSharedByThreads)
{
    TestDnsServer dns({{"kept.test", {"127.0.0.5"}}, {"brief.test", {"127.0.0.6"}}, {"other.test", {"127.0.0.8"}}});
    NameServers servers(dns);
    EXPECT_EQ(texts(lookUpHost("kept.test", 1, std::nullopt)), std::vector<std::string>{"127.0.0.5:1"});
    const int asked = dns.questions();
    // Many threads at once, the kept name and a new one: the new one's questions are the
    // only ones that reach the server.
    std::vector<std::thread> threads;
    std::atomic<int> right{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&right, i] {
            const std::string host = i % 2 == 0 ? "KEPT.test" : "other.test";
            const std::string want = i % 2 == 0 ? "127.0.0.5:" : "127.0.0.8:";
            if (texts(lookUpHost(host, 80 + i, std::nullopt, 5000)) == std::vector<std::string>{want + std::to_string(80 + i)})
                ++right;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(right, 8);
    EXPECT_GT(dns.questions(), asked);
    EXPECT_LE(dns.questions(), asked + 8) << "each thread asked for the name on its own";
    const int afterThreads = dns.questions();
    lookUpHost("other.test", 80, std::nullopt);
    EXPECT_EQ(dns.questions(), afterThreads);

    dns.setTtl(1);
    lookUpHost("brief.test", 80, std::nullopt);
    const int first = dns.questions();
    lookUpHost("brief.test", 80, std::nullopt);
    EXPECT_EQ(dns.questions(), first);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    lookUpHost("brief.test", 80, std::nullopt);
    EXPECT_GT(dns.questions(), first);

    dns.setTtl(0);
    setNameServers(dns.address());
    lookUpHost("brief.test", 80, std::nullopt);
    const int uncached = dns.questions();
    lookUpHost("brief.test", 80, std::nullopt);
    EXPECT_GT(dns.questions(), uncached);
}
