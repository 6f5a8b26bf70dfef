#include "core/net/Resolver.h"

#include "core/net/NetError.h"
#include "core/net/StopSignal.h"
#include "core/text/Ascii.h"

#include "core/sys/UniqueFd.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace kaldrani::net {

namespace {

using Clock = std::chrono::steady_clock;

// Each name server is asked three times, after 1, 2 and 4 s: 7 s at most with one server,
// within the 10 s connect bound a fetch gives by default (c-ares's own 5+10+20+40 s would
// hold a fetch 75 s). A shorter bound ends the wait sooner (lookUpHost's boundMs).
constexpr int kQueryTimeoutMs = 1000;
constexpr int kQueryTries = 3;
// Answers are kept as their TTL says, but never longer than this, and only this many.
constexpr int kMaxTtlSeconds = 300;
constexpr std::size_t kMaxCached = 256;

[[noreturn]] void raise(int code, const std::string& text)
{
    throw NetError(NetError::Kind::Socket, "Socket Error # " + std::to_string(code) + "\r\n" + text, code);
}

[[noreturn]] void notFound()
{
    raise(EAI_NONAME, "Host not found.");
}

// The EAI_ code and text a finished c-ares lookup stands for.
[[noreturn]] void raiseAresFailure(int status)
{
    switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_EBADNAME:
    case ARES_ENONAME: notFound();
    // c-ares reports a server that said SERVFAIL or REFUSED to every try as one it could
    // not contact.
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    case ARES_ENOTIMP:
    case ARES_ECONNREFUSED: raise(EAI_AGAIN, "The name server failed or refused to answer.");
    case ARES_EBADRESP:
    case ARES_EFORMERR: raise(EAI_FAIL, "The name server's answer is malformed.");
    default: raise(EAI_AGAIN, "The name server did not answer.");
    }
}

bool unspecified(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr == htonl(INADDR_ANY);
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return IN6_IS_ADDR_UNSPECIFIED(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr32[3] == 0);
}

void setPort(SocketAddress& address, int port)
{
    if (address.family() == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(static_cast<uint16_t>(port));
}

// One lookup under way. The channel's lock guards all of it; the callback, which c-ares
// runs inside a call made under that lock, signals wake so that a thread waiting on
// another socket hears of it.
struct Lookup {
    bool done = false;
    int status = ARES_SUCCESS;
    std::vector<SocketAddress> found; // port 0
    bool sawUnspecified = false;
    int ttl = 0;
    sys::UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
};

struct Cached {
    std::vector<SocketAddress> found;
    Clock::time_point until;
};

// The process's one channel and cache. A channel is made again when the system's resolver
// settings change (or the tests name their own servers), once no lookup uses it.
struct Resolver {
    std::mutex mutex;
    ares_channel channel = nullptr;
    int outstanding = 0;
    bool stale = false;
    std::string servers;
    struct stat settings{};
    std::map<std::string, Cached> cache;

    // Makes the channel if there is none or the settings changed. Under the lock.
    void ready()
    {
        struct stat now{};
        if (::stat("/etc/resolv.conf", &now) != 0)
            now = {};
        if (now.st_ino != settings.st_ino || now.st_mtim.tv_sec != settings.st_mtim.tv_sec
            || now.st_mtim.tv_nsec != settings.st_mtim.tv_nsec || now.st_size != settings.st_size) {
            stale = true;
            cache.clear();
        }
        if (channel && stale && outstanding == 0) {
            ares_destroy(channel);
            channel = nullptr;
        }
        if (channel)
            return;
        ares_options options{};
        options.timeout = kQueryTimeoutMs;
        options.tries = kQueryTries;
        if (ares_init_options(&channel, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) {
            channel = nullptr;
            raise(EAI_SYSTEM, "Cannot start the name lookup.");
        }
        if (!servers.empty())
            ares_set_servers_ports_csv(channel, servers.c_str());
        settings = now;
        stale = false;
    }

    void remember(const std::string& name, const Lookup& lookup)
    {
        if (lookup.found.empty() || lookup.ttl <= 0)
            return;
        const auto now = Clock::now();
        if (cache.size() >= kMaxCached)
            std::erase_if(cache, [now](const auto& entry) { return entry.second.until <= now; });
        if (cache.size() >= kMaxCached)
            cache.clear();
        cache[name] = {lookup.found, now + std::chrono::seconds(std::min(lookup.ttl, kMaxTtlSeconds))};
    }
};

Resolver& resolver()
{
    static Resolver* const r = [] {
        ares_library_init(ARES_LIB_INIT_ALL);
        return new Resolver; // for the process: a lookup may still run on another thread at exit
    }();
    return *r;
}

struct Question {
    std::shared_ptr<Lookup> lookup;
    std::string name;
};

void lookupDone(void* arg, int status, int /*timeouts*/, ares_addrinfo* result)
{
    const std::unique_ptr<Question> question(static_cast<Question*>(arg));
    Lookup& lookup = *question->lookup;
    lookup.status = status;
    int ttl = kMaxTtlSeconds;
    for (const ares_addrinfo_node* node = result ? result->nodes : nullptr; node != nullptr; node = node->ai_next) {
        if (node->ai_family != AF_INET && node->ai_family != AF_INET6)
            continue;
        if (node->ai_addrlen <= 0 || static_cast<size_t>(node->ai_addrlen) > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::memcpy(&address.storage, node->ai_addr, static_cast<size_t>(node->ai_addrlen));
        address.length = static_cast<socklen_t>(node->ai_addrlen);
        // A blocking name server's "no such host": connecting there would reach this machine.
        if (unspecified(address.storage)) {
            lookup.sawUnspecified = true;
            continue;
        }
        setPort(address, 0);
        // The same address may come once per socket type asked for.
        bool seen = false;
        for (const auto& earlier : lookup.found)
            seen = seen || (earlier.length == address.length && std::memcmp(&earlier.storage, &address.storage, address.length) == 0);
        if (!seen)
            lookup.found.push_back(address);
        ttl = std::min(ttl, node->ai_ttl);
    }
    lookup.ttl = lookup.found.empty() ? 0 : ttl;
    if (result)
        ares_freeaddrinfo(result);
    lookup.done = true;
    if (status == ARES_SUCCESS)
        resolver().remember(question->name, lookup);
    const std::uint64_t one = 1;
    (void)!::write(lookup.wake.get(), &one, sizeof one);
}

} // namespace

std::string SocketAddress::text() const
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &a->sin6_addr, buffer, sizeof buffer);
        // Appended piece by piece: a literal joined to a temporary trips GCC 12's -Wrestrict.
        std::string out = "[";
        out.append(buffer).append("]:").append(std::to_string(ntohs(a->sin6_port)));
        return out;
    }
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &a->sin_addr, buffer, sizeof buffer);
    std::string out = buffer;
    out.append(":").append(std::to_string(ntohs(a->sin_port)));
    return out;
}

std::optional<SocketAddress> literalAddress(const std::string& host, int port)
{
    SocketAddress address;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof(sockaddr_in);
        return address;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    return std::nullopt;
}

std::vector<SocketAddress> lookUpHost(const std::string& host, int port,
                                      std::optional<std::chrono::steady_clock::time_point> deadline,
                                      std::optional<int> boundMs)
{
    // A NUL would cut the name short and ask for some other host.
    if (host.empty() || host.find('\0') != std::string::npos)
        notFound();
    if (auto literal = literalAddress(host, port))
        return {*literal};
    // RFC 6761 6.4: such names never resolve, so nobody is asked.
    std::string name = text::asciiLower(host);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name == "invalid" || name.ends_with(".invalid"))
        notFound();

    // The connect bound, or no moment at all.
    const Clock::time_point bound = boundMs ? Clock::now() + std::chrono::milliseconds(*boundMs) : Clock::time_point::max();
    const auto withPort = [port](std::vector<SocketAddress> found) {
        for (SocketAddress& a : found)
            setPort(a, port);
        return found;
    };

    Resolver& r = resolver();
    std::unique_lock lock(r.mutex);
    r.ready();
    if (const auto cached = r.cache.find(name); cached != r.cache.end()) {
        if (cached->second.until > Clock::now())
            return withPort(cached->second.found);
        r.cache.erase(cached);
    }
    const auto lookup = std::make_shared<Lookup>();
    if (!lookup->wake)
        raise(EAI_SYSTEM, "Cannot start the name lookup.");
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ares_channel channel = r.channel;
    ++r.outstanding;
    // The lookup's end is counted whatever way the wait ends; the question itself stays
    // with the channel until it is answered or runs out.
    struct Outstanding {
        Resolver& r;
        ~Outstanding() { --r.outstanding; }
    } counted{r};
    ares_getaddrinfo(channel, host.c_str(), nullptr, &hints, lookupDone, new Question{lookup, name});

    while (!lookup->done) {
        ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
        const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
        pollfd waits[ARES_GETSOCK_MAXNUM + 2];
        nfds_t count = 0;
        for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
            short events = 0;
            if (ARES_GETSOCK_READABLE(bits, i))
                events |= POLLIN;
            if (ARES_GETSOCK_WRITABLE(bits, i))
                events |= POLLOUT;
            if (events != 0)
                waits[count++] = {sockets[i], events, 0};
        }
        const nfds_t socketCount = count;
        waits[count++] = {lookup->wake.get(), POLLIN, 0};
        const nfds_t stopIndex = count;
        if (currentStopFd() >= 0)
            waits[count++] = {currentStopFd(), POLLIN, 0};

        timeval limit{};
        const timeval* next = ares_timeout(channel, nullptr, &limit);
        long long waitMs = next ? next->tv_sec * 1000LL + (next->tv_usec + 999) / 1000 : 1000;
        const auto now = Clock::now();
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
            if (left <= 0)
                throw NetError(NetError::Kind::Deadline, "Fetch deadline exceeded.");
            waitMs = std::min<long long>(waitMs, left);
        }
        if (bound != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(bound - now).count();
            if (left <= 0)
                raise(EAI_AGAIN, "The name server did not answer.");
            waitMs = std::min<long long>(waitMs, left);
        }
        lock.unlock();
        const int ready = ::poll(waits, count, static_cast<int>(std::min<long long>(waitMs, 1 << 30)));
        const int pollError = errno;
        lock.lock();
        if (ready < 0 && pollError != EINTR)
            raise(EAI_SYSTEM, std::strerror(pollError));
        if (stopIndex < count && waits[stopIndex].revents != 0)
            throw NetError(NetError::Kind::Stopped, "Run stopped.");
        if (lookup->done)
            break;
        // Another thread may have taken what woke this one, or closed the socket: c-ares
        // reads what is there and ignores a socket it no longer holds.
        bool any = false;
        for (nfds_t i = 0; i < socketCount && !lookup->done; ++i) {
            if (waits[i].revents == 0 || (waits[i].revents & POLLNVAL) != 0)
                continue;
            any = true;
            const bool readable = (waits[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
            const bool writable = (waits[i].revents & POLLOUT) != 0;
            ares_process_fd(channel, readable ? waits[i].fd : ARES_SOCKET_BAD, writable ? waits[i].fd : ARES_SOCKET_BAD);
        }
        // Time-outs and retries are handled on an empty call.
        if (!any && !lookup->done)
            ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
    }
    if (lookup->status != ARES_SUCCESS)
        raiseAresFailure(lookup->status);
    if (lookup->found.empty()) {
        if (lookup->sawUnspecified)
            raise(EAI_NONAME, "Host not found (the name server gave no usable address).");
        notFound();
    }
    return withPort(lookup->found);
}

std::vector<SocketAddress> happyEyeballsOrder(std::vector<SocketAddress> addresses)
{
    std::vector<SocketAddress> v6;
    std::vector<SocketAddress> v4;
    for (auto& a : addresses)
        (a.family() == AF_INET6 ? v6 : v4).push_back(a);
    std::vector<SocketAddress> ordered;
    ordered.reserve(addresses.size());
    for (size_t i = 0; i < std::max(v6.size(), v4.size()); ++i) {
        if (i < v6.size())
            ordered.push_back(v6[i]);
        if (i < v4.size())
            ordered.push_back(v4[i]);
    }
    return ordered;
}

void setNameServers(const std::string& servers)
{
    Resolver& r = resolver();
    const std::lock_guard lock(r.mutex);
    r.servers = servers;
    r.stale = true;
    r.cache.clear();
}

} // namespace kaldrani::net
