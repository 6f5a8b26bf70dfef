#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

namespace kaldrani::net {

// One address a name gave, with the port filled in.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
    // "127.0.0.1:80", "[::1]:443".
    std::string text() const;
};

// The address of an IPv4 or IPv6 literal (no brackets), or nothing when host is a name.
std::optional<SocketAddress> literalAddress(const std::string& host, int port);

// Every address of host, in the order the resolver gives them, both families. Runs on the
// calling thread with the process's one c-ares channel (its name servers asked at most
// about 7 s in all) and its small cache, which keeps an answer as long as its TTL says (at
// most 5 minutes). The wait watches the thread's stop signal (NetError kind Stopped), ends
// at deadline (kind Deadline) and after boundMs (the connect bound: kind Socket,
// EAI_AGAIN). A literal is its own answer; a name under "invalid." is never asked for.
// Raises NetError of kind Socket "Socket Error # CODE\r\n..." with the EAI_ code in code():
// EAI_NONAME when the name does not exist or has no address (0.0.0.0 and :: are no
// address), EAI_AGAIN when the name servers failed (SERVFAIL, REFUSED, no answer),
// EAI_FAIL when their answer is malformed.
std::vector<SocketAddress> lookUpHost(const std::string& host, int port,
                                      std::optional<std::chrono::steady_clock::time_point> deadline,
                                      std::optional<int> boundMs = std::nullopt);

// The order connections are tried in (RFC 8305 4): IPv6 first when there is one, then the
// families alternate; within a family the resolver's order stays.
std::vector<SocketAddress> happyEyeballsOrder(std::vector<SocketAddress> addresses);

// For tests: the name servers every later lookup asks ("127.0.0.1:5353,..."), instead of
// the system's; empty restores the system's. Either way the cache is emptied.
void setNameServers(const std::string& servers);

} // namespace kaldrani::net
