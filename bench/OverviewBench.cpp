#include "StandinServer.h"
#include "StandinTls.h"
#include "core/fetch/Endpoints.h"
#include "core/net/ConnectTo.h"
#include "core/net/ConnectionPool.h"
#include "core/net/HttpAddress.h"
#include "core/net/Tls.h"
#include "core/net/TlsTransport.h"
#include "core/profiles/ActiveProfile.h"
#include "core/profiles/ProfileLoader.h"
#include "core/queries/EngineCount.h"
#include "core/queries/SiteOverviewRun.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kaldrani;

const std::string kDomain = "example.com";

standin::StandinAuthority& authority()
{
    static standin::StandinAuthority a;
    return a;
}

// Serves HTTPS too, for the same overview with every service moved to https; keeps
// connections open between requests, as the real services do.
standin::StandinServer& server()
{
    static standin::StandinServer s({.authority = &authority(), .keepAlive = true});
    return s;
}

// The default profile, and the default with every service's scheme set to https through
// a user file, as a user moves the services to https.
const profiles::Profile& plainProfile()
{
    static const profiles::Profile p = profiles::defaultProfile();
    return p;
}
const profiles::Profile& httpsProfile()
{
    static const profiles::Profile p = [] {
        std::string userText;
        for (const profiles::Service& service : plainProfile().services)
            userText += "[\"" + service.name + "\"]\nscheme = \"https\"\n";
        return profiles::loadProfile(profiles::defaultProfileText(), userText, "bench-https.toml");
    }();
    return p;
}

// The eighteen addresses of one run, in its order.
std::vector<std::string> runUrls()
{
    std::vector<std::string> urls;
    for (const SearchEngine e : kSearchEngines)
        for (const CountKind k : {CountKind::Indexed, CountKind::Backlinks})
            urls.push_back(queries::engineCountUrl(e, k, kDomain));
    urls.push_back("http://" + std::string(endpoints::kMaker) + "/pr/?domain=" + kDomain);
    urls.push_back("http://" + std::string(endpoints::kSogou) + "/web?query=link:" + kDomain);
    urls.push_back("http://" + std::string(endpoints::kMaker) + "/api/alexa.asp?d=" + kDomain);
    urls.push_back("http://" + std::string(endpoints::kChinaRank) + "/overview/Info.do?url=" + kDomain);
    return urls;
}

void overviewRun()
{
    static const records::DataFolder folder(std::filesystem::temp_directory_path() / "kaldrani-bench-overview");
    queries::OverviewDisplay display;
    queries::QuietOverviewView view;
    // No listed site: the run writes no record, so only fetching and extraction are timed.
    queries::runSiteOverview(display, view, folder, kDomain, {});
    benchmark::DoNotOptimize(display.chinaRank);
}

// The overview as it ran before connections were kept within a run: a pool that keeps none.
void overviewRunWithoutReuse()
{
    net::ConnectionPool none({.maxIdle = 0});
    const net::PoolScope scope(none);
    overviewRun();
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A fresh handle per page, as each query makes a fresh client.
void curlFetches(const std::vector<std::string>& urls)
{
    const std::string connectTo = "::127.0.0.1:" + std::to_string(server().port());
    for (const auto& url : urls) {
        CURL* curl = curl_easy_init();
        curl_slist* route = curl_slist_append(nullptr, connectTo.c_str());
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, route);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
        curl_slist_free_all(route);
        benchmark::DoNotOptimize(body);
    }
}

void BM_OverviewRun(benchmark::State& state)
{
    for (auto _ : state)
        overviewRun();
}
BENCHMARK(BM_OverviewRun)->Unit(benchmark::kMillisecond);

void BM_OverviewRunHttps(benchmark::State& state)
{
    profiles::setActiveProfile(httpsProfile());
    for (auto _ : state)
        overviewRun();
    profiles::setActiveProfile(plainProfile());
}
BENCHMARK(BM_OverviewRunHttps)->Unit(benchmark::kMillisecond);

void BM_CurlEighteenFetches(benchmark::State& state)
{
    const auto urls = runUrls();
    for (auto _ : state)
        curlFetches(urls);
}
BENCHMARK(BM_CurlEighteenFetches)->Unit(benchmark::kMillisecond);

// Handshakes in one overview over HTTPS once sessions are kept (printWireTally counts them).
long g_handshakesPerOverview = 0;
double resumedHandshakeFloorMs(int rounds);

// Alternating rounds, so both sides meet the same load on a shared machine; medians.
void printRatio(int rounds)
{
    using Clock = std::chrono::steady_clock;
    const auto urls = runUrls();
    std::vector<double> run, curl;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        overviewRun();
        auto t1 = Clock::now();
        curlFetches(urls);
        auto t2 = Clock::now();
        run.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        curl.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("side by side, %d rounds: overview run %.3f ms, libcurl 18 fetches %.3f ms, ratio %.2f\n", rounds,
                median(run), median(curl), median(run) / median(curl));

    // The run is on this thread, so its CPU time is this thread's (the stand-in's threads
    // are not the client's cost); the process's CPU adds the stand-in's, and its voluntary
    // context switches count the hand-offs between client and stand-in threads.
    const auto clockMs = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    struct Sample {
        double wall, cpu, bothCpu, switches;
    };
    const auto measure = [&](void (*run)()) {
        rusage u0{}, u1{};
        getrusage(RUSAGE_SELF, &u0);
        const double c0 = clockMs(CLOCK_THREAD_CPUTIME_ID), p0 = clockMs(CLOCK_PROCESS_CPUTIME_ID);
        const auto t0 = Clock::now();
        run();
        const auto t1 = Clock::now();
        const double c1 = clockMs(CLOCK_THREAD_CPUTIME_ID), p1 = clockMs(CLOCK_PROCESS_CPUTIME_ID);
        getrusage(RUSAGE_SELF, &u1);
        return Sample{std::chrono::duration<double, std::milli>(t1 - t0).count(), c1 - c0, p1 - p0,
                      static_cast<double>(u1.ru_nvcsw - u0.ru_nvcsw)};
    };
    // With and without the connections kept, each over HTTP and HTTPS, in turn.
    for (const bool reuse : {false, true}) {
        const auto run = reuse ? overviewRun : overviewRunWithoutReuse;
        std::vector<Sample> plain, https;
        for (int i = 0; i < rounds; ++i) {
            plain.push_back(measure(run));
            profiles::setActiveProfile(httpsProfile());
            https.push_back(measure(run));
            profiles::setActiveProfile(plainProfile());
        }
        const auto med = [&](const std::vector<Sample>& v, double Sample::*field) {
            std::vector<double> values;
            for (const Sample& x : v)
                values.push_back(x.*field);
            return median(values);
        };
        std::printf("side by side, %d rounds, %s: overview over HTTP %.3f ms (CPU %.3f ms), over HTTPS %.3f ms "
                    "(CPU %.3f ms), ratio %.2f (CPU %.2f); with the stand-in's threads CPU %.3f ms and %.3f ms, "
                    "%.0f and %.0f thread switches\n",
                    rounds, reuse ? "connections kept within the run" : "a new connection per fetch",
                    med(plain, &Sample::wall), med(plain, &Sample::cpu), med(https, &Sample::wall),
                    med(https, &Sample::cpu), med(https, &Sample::wall) / med(plain, &Sample::wall),
                    med(https, &Sample::cpu) / med(plain, &Sample::cpu), med(plain, &Sample::bothCpu),
                    med(https, &Sample::bothCpu), med(plain, &Sample::switches), med(https, &Sample::switches));
        if (reuse && g_handshakesPerOverview > 0) {
            const double floor = resumedHandshakeFloorMs(200);
            const double plainMs = med(plain, &Sample::wall);
            const double least = plainMs + static_cast<double>(g_handshakesPerOverview) * floor;
            std::printf("the least HTTPS can add here: %ld resumed handshakes at %.3f ms of CPU each (client and "
                        "stand-in in one thread, no socket) make the HTTP overview's %.3f ms %.3f ms, ratio %.2f\n",
                        g_handshakesPerOverview, floor, plainMs, least, least / plainMs);
        }
    }
}

// The CA file the benchmark trusts, for libcurl as for the program.
std::string caFile()
{
    return (std::filesystem::temp_directory_path() / "kaldrani-bench-overview-ca.pem").string();
}

// The eighteen addresses of one run over https, as the https profile asks them.
std::vector<std::string> runUrlsHttps()
{
    std::vector<std::string> urls = runUrls();
    for (std::string& url : urls)
        url.replace(0, 4, "https");
    return urls;
}

// libcurl doing an HTTPS overview's fetches as the program does them: connections kept
// within a run and closed at its end, TLS sessions kept across runs; the same TLS 1.3
// suites, the certificates verified against the same authority. A share keeps eight
// sessions, fewer than an overview's nine hosts asked in turn, which would resume none: so
// each host has a share of its own, and a handle per host and run.
struct CurlHttps {
    std::map<std::string, CURLSH*> sessions;
    curl_slist* route = nullptr;
    CurlHttps() { route = curl_slist_append(nullptr, (":443:127.0.0.1:" + std::to_string(server().tlsPort())).c_str()); }
    ~CurlHttps()
    {
        curl_slist_free_all(route);
        for (auto& [host, share] : sessions)
            curl_share_cleanup(share);
    }
    CurlHttps(const CurlHttps&) = delete;
    CurlHttps& operator=(const CurlHttps&) = delete;

    void run(const std::vector<std::string>& urls)
    {
        std::map<std::string, CURL*> handles;
        for (const auto& url : urls) {
            const std::string host = net::splitAddress(url).host;
            CURL*& curl = handles[host];
            if (curl == nullptr) {
                CURLSH*& share = sessions[host];
                if (share == nullptr) {
                    share = curl_share_init();
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
                }
                curl = curl_easy_init();
                curl_easy_setopt(curl, CURLOPT_SHARE, share);
                curl_easy_setopt(curl, CURLOPT_CONNECT_TO, route);
                curl_easy_setopt(curl, CURLOPT_CAINFO, caFile().c_str());
                curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
                curl_easy_setopt(curl, CURLOPT_TLS13_CIPHERS,
                                 "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384");
                curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            }
            std::string body;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            if (curl_easy_perform(curl) != CURLE_OK)
                std::fprintf(stderr, "bench_overview: libcurl could not fetch %s\n", url.c_str());
            benchmark::DoNotOptimize(body);
        }
        for (auto& [host, curl] : handles)
            curl_easy_cleanup(curl);
    }
};

// The HTTPS overview beside libcurl's same fetches, each keeping connections within its run
// and TLS sessions across runs: alternating rounds after one of each, medians, wall and CPU.
void printHttpsCurlRatio(int rounds)
{
    using Clock = std::chrono::steady_clock;
    CurlHttps curl;
    const auto urls = runUrlsHttps();
    const auto clockMs = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const auto cpuMs = [&clockMs] { return clockMs(CLOCK_THREAD_CPUTIME_ID); };
    // The stand-in's threads' CPU and the hand-offs between them and the client count too:
    // the process's CPU and its voluntary thread switches.
    const auto switches = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_nvcsw);
    };
    std::vector<double> runWall, runCpu, curlWall, curlCpu, runBoth, curlBoth, runSwitches, curlSwitches;
    // What each side did in its last round, as the stand-in saw it: connections, handshakes
    // that resumed a session.
    SSL_CTX* serving = authority().serverContext();
    std::size_t connections[2] = {};
    long resumed[2] = {};
    profiles::setActiveProfile(httpsProfile());
    for (int i = -1; i < rounds; ++i) {
        const std::size_t accepted0 = server().connectionsAccepted();
        const long hits0 = SSL_CTX_sess_hits(serving);
        const double c0 = cpuMs(), p0 = clockMs(CLOCK_PROCESS_CPUTIME_ID), s0 = switches();
        const auto t0 = Clock::now();
        overviewRun();
        const auto t1 = Clock::now();
        const double c1 = cpuMs(), p1 = clockMs(CLOCK_PROCESS_CPUTIME_ID), s1 = switches();
        const std::size_t accepted1 = server().connectionsAccepted();
        const long hits1 = SSL_CTX_sess_hits(serving);
        curl.run(urls);
        const auto t2 = Clock::now();
        const double c2 = cpuMs(), p2 = clockMs(CLOCK_PROCESS_CPUTIME_ID), s2 = switches();
        connections[0] = accepted1 - accepted0;
        connections[1] = server().connectionsAccepted() - accepted1;
        resumed[0] = hits1 - hits0;
        resumed[1] = SSL_CTX_sess_hits(serving) - hits1;
        if (i < 0)
            continue;
        runWall.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        curlWall.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        runCpu.push_back(c1 - c0);
        curlCpu.push_back(c2 - c1);
        runBoth.push_back(p1 - p0);
        curlBoth.push_back(p2 - p1);
        runSwitches.push_back(s1 - s0);
        curlSwitches.push_back(s2 - s1);
    }
    profiles::setActiveProfile(plainProfile());
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("side by side, %d rounds, over HTTPS with connections kept within a run and TLS sessions across "
                "runs: overview %.3f ms (CPU %.3f ms; %zu connections, %ld resumed), libcurl's 18 fetches %.3f ms (CPU "
                "%.3f ms; %zu connections, %ld resumed), ratio %.2f (CPU %.2f)\n",
                rounds, median(runWall), median(runCpu), connections[0], resumed[0], median(curlWall), median(curlCpu),
                connections[1], resumed[1], median(runWall) / median(curlWall), median(runCpu) / median(curlCpu));
    std::printf("  with the stand-in's threads: CPU %.3f ms and %.3f ms, %.0f and %.0f thread switches\n", median(runBoth),
                median(curlBoth), median(runSwitches), median(curlSwitches));
}

// The overview against a stand-in 50 ms away (per connection and per answer), asking 8
// hosts at once, beside its floor: the requests of the host asked most, one after another
// with libcurl, as no side-by-side run can end before that host's chain.
void printJobsRatio(int rounds)
{
    using Clock = std::chrono::steady_clock;
    standin::StandinServer distant({.latencyMs = 50, .keepAlive = true});
    net::clearConnectToRules();
    net::addConnectToRules({{"", "", "127.0.0.1", std::to_string(distant.port())}});
    std::map<std::string, std::vector<std::string>> byHost;
    for (const std::string& url : runUrls())
        byHost[net::splitAddress(url).host].push_back(url);
    std::vector<std::string> chain;
    for (const auto& [host, urls] : byHost)
        if (urls.size() > chain.size())
            chain = urls;
    const std::string connectTo = "::127.0.0.1:" + std::to_string(distant.port());
    std::vector<double> jobs, floor;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        queries::setOverviewJobs(8);
        overviewRun();
        queries::setOverviewJobs(1);
        auto t1 = Clock::now();
        for (const auto& url : chain) {
            CURL* curl = curl_easy_init();
            curl_slist* route = curl_slist_append(nullptr, connectTo.c_str());
            std::string body;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_CONNECT_TO, route);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
            curl_slist_free_all(route);
        }
        auto t2 = Clock::now();
        jobs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        floor.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::sort(jobs.begin(), jobs.end());
    std::sort(floor.begin(), floor.end());
    const double j = jobs[jobs.size() / 2];
    const double f = floor[floor.size() / 2];
    std::printf("side by side, %d rounds, 50 ms per connection and answer: overview --jobs 8 %.1f ms, floor (%zu "
                "requests of one host) %.1f ms, ratio %.2f\n",
                rounds, j, chain.size(), f, j / f);
}

// What one overview over HTTPS puts on the wire, seen from the client: handshakes full and
// resumed, the certificates and tickets received, TLS records and bytes each way.
struct WireTally {
    std::atomic<long> records[2]{}, bytes[2]{}, helloes{}, certificates{}, tickets{};
};
WireTally g_tally;

void tallyRecord(int written, int, int contentType, const void* data, std::size_t size, SSL*, void*)
{
    const auto* b = static_cast<const unsigned char*>(data);
    if (contentType == SSL3_RT_HEADER && size >= 5) {
        ++g_tally.records[written];
        g_tally.bytes[written] += 5 + (b[3] << 8 | b[4]);
    } else if (contentType == SSL3_RT_HANDSHAKE && size >= 1) {
        if (written && b[0] == SSL3_MT_CLIENT_HELLO)
            ++g_tally.helloes;
        if (!written && b[0] == SSL3_MT_CERTIFICATE)
            ++g_tally.certificates;
        if (!written && b[0] == SSL3_MT_NEWSESSION_TICKET)
            ++g_tally.tickets;
    }
}

void printWireTally(const char* which)
{
    g_tally.helloes = g_tally.certificates = g_tally.tickets = 0;
    for (int i : {0, 1})
        g_tally.records[i] = g_tally.bytes[i] = 0;
    auto* client = static_cast<SSL_CTX*>(net::tlsLibrary().nativeContext());
    SSL_CTX* serverSide = authority().serverContext();
    SSL_CTX_set_msg_callback(client, tallyRecord);
    const long connects = SSL_CTX_sess_connect(client), hits = SSL_CTX_sess_hits(client);
    const long accepts = SSL_CTX_sess_accept(serverSide), serverHits = SSL_CTX_sess_hits(serverSide);
    const std::size_t connections = server().connectionsAccepted();
    profiles::setActiveProfile(httpsProfile());
    overviewRun();
    profiles::setActiveProfile(plainProfile());
    SSL_CTX_set_msg_callback(client, nullptr);
    g_handshakesPerOverview = SSL_CTX_sess_connect(client) - connects;
    std::printf("%s overview over HTTPS: %zu connections, %ld handshakes (%ld resumed; the stand-in saw %ld, %ld "
                "resumed), %ld certificates and %ld tickets received; %ld records, %ld bytes sent, %ld records, %ld "
                "bytes received\n",
                which, server().connectionsAccepted() - connections, SSL_CTX_sess_connect(client) - connects,
                SSL_CTX_sess_hits(client) - hits, SSL_CTX_sess_accept(serverSide) - accepts,
                SSL_CTX_sess_hits(serverSide) - serverHits, g_tally.certificates.load(), g_tally.tickets.load(),
                g_tally.records[1].load(), g_tally.bytes[1].load(), g_tally.records[0].load(), g_tally.bytes[0].load());
}

// The least a resumed handshake costs here: the program's client context and the
// stand-in's server context in one thread over a memory pair, with one small request and
// answer, so no socket, thread switch or page is counted. Milliseconds of CPU each.
double resumedHandshakeFloorMs(int rounds)
{
    const auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    SSL_CTX* context = static_cast<SSL_CTX*>(net::tlsLibrary().nativeContext());
    SSL_SESSION* kept = nullptr;
    const auto once = [context, &kept] {
        SSL* client = SSL_new(context);
        SSL* serving = SSL_new(authority().serverContext());
        BIO *clientEnd = nullptr, *servingEnd = nullptr;
        BIO_new_bio_pair(&clientEnd, 0, &servingEnd, 0);
        SSL_set_bio(client, clientEnd, clientEnd);
        SSL_set_bio(serving, servingEnd, servingEnd);
        if (kept != nullptr)
            SSL_set_session(client, kept);
        SSL_set_tlsext_host_name(client, "floor.example");
        SSL_set1_host(client, "floor.example");
        bool connected = false, accepted = false;
        for (int step = 0; step < 20 && !(connected && accepted); ++step) {
            connected = connected || SSL_connect(client) == 1;
            accepted = accepted || SSL_accept(serving) == 1;
        }
        char buffer[4096];
        std::size_t n = 0;
        const std::string_view request = "GET / HTTP/1.1\r\nHost: floor.example\r\n\r\n";
        const std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        SSL_write_ex(client, request.data(), request.size(), &n);
        SSL_read_ex(serving, buffer, sizeof buffer, &n);
        SSL_write_ex(serving, answer.data(), answer.size(), &n);
        // Takes the session ticket too, as the overview's client does.
        SSL_read_ex(client, buffer, sizeof buffer, &n);
        const bool resumed = connected && accepted && SSL_session_reused(client) == 1;
        // The newest ticket, copied as the program's store copies it: a connection freed
        // without a goodbye marks its own session as not resumable.
        if (SSL_SESSION* got = SSL_get1_session(client)) {
            if (kept != nullptr)
                SSL_SESSION_free(kept);
            kept = SSL_SESSION_dup(got);
            SSL_SESSION_free(got);
        }
        SSL_free(client);
        SSL_free(serving);
        return resumed;
    };
    once(); // the full handshake that gives the first ticket
    std::vector<double> each;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = cpuMs();
        if (!once()) {
            SSL_SESSION_free(kept);
            return -1;
        }
        each.push_back(cpuMs() - c0);
    }
    if (kept != nullptr)
        SSL_SESSION_free(kept);
    std::sort(each.begin(), each.end());
    return each[each.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    net::addConnectToRules({{"", "443", "127.0.0.1", std::to_string(server().tlsPort())},
                            {"", "", "127.0.0.1", std::to_string(server().port())}});
    authority().writeCertificate(caFile());
    net::addTrustAnchorFile(caFile());
    if (!httpsProfile().problems.empty()) {
        std::fprintf(stderr, "bench_overview: the https profile has problems\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printWireTally("the first");
    printWireTally("a later");
    printRatio(10);
    printHttpsCurlRatio(40);
    printJobsRatio(10);
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
