#include "core/net/Resolve.h"

#include "core/net/NetError.h"
#include "core/net/Resolver.h"
#include "core/net/TcpConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>

namespace kaldrani::net {

std::vector<std::string> resolveAddresses(const std::string& host, int timeoutMs)
{
    // The fetch's own lookup: stoppable, bounded, and asking what the fetches ask. Any port
    // will do: only the addresses are kept.
    const std::vector<SocketAddress> found = lookUpHost(host, 80, std::nullopt, timeoutMs);
    std::vector<std::string> v4, v6;
    for (const SocketAddress& a : found) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a.family() == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr, text, sizeof text);
        else if (a.family() == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a.storage)->sin6_addr, text, sizeof text);
        else
            continue;
        auto& into = a.family() == AF_INET ? v4 : v6;
        if (std::find(into.begin(), into.end(), text) == into.end())
            into.emplace_back(text);
    }
    v4.insert(v4.end(), v6.begin(), v6.end());
    if (v4.empty())
        throw NetError(NetError::Kind::Socket, socketErrorMessage(EAI_NONAME, "Host not found."));
    return v4;
}

} // namespace kaldrani::net
