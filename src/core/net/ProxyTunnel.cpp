#include "core/net/ProxyTunnel.h"

#include "core/net/HttpRequest.h"
#include "core/net/HttpResponseHead.h"
#include "core/net/Resolver.h"
#include "core/net/TcpConnection.h"
#include "core/text/Base64.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace kaldrani::net {

namespace {

// The proxy's answer lines are held to the bounds of a service's head.
constexpr size_t kMaxLineLength = 16384;
constexpr size_t kMaxHeaderLines = 255;

// One line of a system text: "Socket Error # 104\r\nConnection reset by peer." read as such.
std::string flatten(std::string text)
{
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
        text.replace(at, 2, ": ");
    return text;
}

// A name lookup that failed never names the host: it was not reached, so it may be a
// password typed where a host was meant.
std::string connectFailure(const ProxyAddress& proxy, int code)
{
    switch (code) {
    case ECONNREFUSED: return "proxy: connection refused by " + proxy.shownHost();
    case ETIMEDOUT: return "proxy: no answer from " + proxy.shownHost() + " (connection timed out)";
    case EAI_NONAME: return "proxy: the proxy's host name is not found";
    case EAI_AGAIN: return "proxy: the name server did not answer for the proxy's host";
    case EAI_FAIL: return "proxy: the name server's answer for the proxy's host is malformed";
    default: break;
    }
    if (code <= 0)
        return "proxy: cannot connect to the proxy";
    std::string why = std::strerror(code);
    if (!why.empty())
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return "proxy: " + why + " (" + proxy.shownHost() + ")";
}

// Reads exactly n bytes of the proxy's answer.
std::string proxyBytes(TcpConnection& connection, const ProxyAddress& proxy, size_t n, const ProxyWaits& waits)
{
    std::string out;
    if (connection.readExact(&out, n, waits.readTimeoutMs) < n)
        throw NetError(NetError::Kind::Proxy, "proxy: " + proxy.shownHost() + " closed the connection");
    return out;
}

void httpConnect(TcpConnection& connection, const ProxyAddress& proxy, const std::string& host, int port,
                 const ProxyWaits& waits)
{
    const std::string authority = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    std::string head = "CONNECT " + toRequestAscii(authority) + " HTTP/1.1\r\nHost: " + toRequestAscii(authority) + "\r\n";
    if (!proxy.user.empty())
        head += "Proxy-Authorization: " + proxyCredentials(proxy) + "\r\n";
    head += "\r\n";
    connection.sendAll(head, waits.readTimeoutMs);
    std::string status;
    const auto result = connection.readLine(status, waits.readTimeoutMs, kMaxLineLength);
    if (result == TcpConnection::LineResult::TimedOut)
        throw NetError::timedOut();
    if (result == TcpConnection::LineResult::Closed)
        throw NetError(NetError::Kind::Proxy, "proxy: " + proxy.shownHost() + " closed the connection");
    status = decodeHeadLine(status);
    const int code = parseStatusCode(status);
    for (size_t lines = 0;; ++lines) {
        std::string line;
        const auto r = connection.readLine(line, waits.readTimeoutMs, kMaxLineLength);
        if (r == TcpConnection::LineResult::TimedOut)
            throw NetError::timedOut();
        if (r == TcpConnection::LineResult::Closed || line.empty())
            break;
        if (lines >= kMaxHeaderLines)
            throw NetError(NetError::Kind::Proxy, "proxy: too many header lines");
    }
    if (code == 407)
        throw NetError(NetError::Kind::Proxy, "proxy: 407 authentication required");
    if (code < 200 || code > 299) {
        const size_t space = status.find(' ');
        throw NetError(NetError::Kind::Proxy,
                       "proxy: " + (space == std::string::npos ? status : status.substr(space + 1)) + " (CONNECT " + authority + ")");
    }
}

void socksConnect(TcpConnection& connection, const ProxyAddress& proxy, const std::string& host, int port,
                  const ProxyWaits& waits)
{
    // RFC 1928, with RFC 1929's user name and password.
    const bool credentials = !proxy.user.empty();
    if (proxy.user.size() > 255 || proxy.password.size() > 255)
        throw NetError(NetError::Kind::Proxy, "proxy: SOCKS5 user name or password longer than 255 bytes");
    connection.sendAll(credentials ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3), waits.readTimeoutMs);
    const std::string method = proxyBytes(connection, proxy, 2, waits);
    if (method[0] != 5)
        throw NetError(NetError::Kind::Proxy, "proxy: " + proxy.shownHost() + " does not speak SOCKS5");
    if (method[1] == 2 && credentials) {
        std::string login = "\x01";
        login += static_cast<char>(proxy.user.size());
        login += proxy.user;
        login += static_cast<char>(proxy.password.size());
        login += proxy.password;
        connection.sendAll(login, waits.readTimeoutMs);
        if (proxyBytes(connection, proxy, 2, waits)[1] != 0)
            throw NetError(NetError::Kind::Proxy, "proxy: SOCKS5 authentication failed");
    } else if (method[1] != 0) {
        throw NetError(NetError::Kind::Proxy, "proxy: SOCKS5 authentication required");
    }

    std::string ask("\x05\x01\x00", 3);
    std::optional<SocketAddress> target = literalAddress(host, port);
    if (!target && proxy.scheme == ProxyAddress::Scheme::Socks5)
        target = happyEyeballsOrder(lookUpHost(host, port, connection.deadline(), waits.connectTimeoutMs)).front();
    if (target) {
        if (target->family() == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(&target->storage);
            ask += '\x04';
            ask.append(reinterpret_cast<const char*>(&a->sin6_addr), 16);
        } else {
            const auto* a = reinterpret_cast<const sockaddr_in*>(&target->storage);
            ask += '\x01';
            ask.append(reinterpret_cast<const char*>(&a->sin_addr), 4);
        }
    } else {
        if (host.size() > 255)
            throw NetError(NetError::Kind::Proxy, "proxy: a host name longer than 255 bytes cannot go through SOCKS5");
        ask += '\x03';
        ask += static_cast<char>(host.size());
        ask += host;
    }
    ask += static_cast<char>((port >> 8) & 0xff);
    ask += static_cast<char>(port & 0xff);
    connection.sendAll(ask, waits.readTimeoutMs);
    const std::string answer = proxyBytes(connection, proxy, 4, waits);
    if (answer[0] != 5)
        throw NetError(NetError::Kind::Proxy, "proxy: " + proxy.shownHost() + " does not speak SOCKS5");
    if (answer[1] != 0) {
        static const char* const reasons[] = {"succeeded", "general SOCKS server failure", "connection not allowed by ruleset",
                                              "network unreachable", "host unreachable", "connection refused",
                                              "TTL expired", "command not supported", "address type not supported"};
        const auto code = static_cast<unsigned char>(answer[1]);
        throw NetError(NetError::Kind::Proxy, std::string("proxy: SOCKS5 ") + (code < 9 ? reasons[code] : "failure")
                                                  + " (" + std::to_string(code) + ")");
    }
    // The address the proxy bound, not needed.
    const auto type = static_cast<unsigned char>(answer[3]);
    if (type != 1 && type != 3 && type != 4)
        throw NetError(NetError::Kind::Proxy, "proxy: SOCKS5 answer of unknown address type");
    const size_t rest = type == 1 ? 4 : type == 4 ? 16 : static_cast<unsigned char>(proxyBytes(connection, proxy, 1, waits)[0]);
    proxyBytes(connection, proxy, rest + 2, waits);
}

} // namespace

std::string proxyRoute(const std::optional<ProxyAddress>& proxy)
{
    return proxy ? proxy->display() + "\n" + proxy->user + "\n" + proxy->password : std::string();
}

std::string proxyCredentials(const ProxyAddress& proxy)
{
    return "Basic " + text::base64Encode(proxy.user + ":" + proxy.password);
}

void openThroughProxy(TcpConnection& connection, const ProxyAddress& proxy, const std::string& host, int port, bool tunnel,
                      const ProxyWaits& waits)
{
    try {
        // The proxy is where the connect-to rules apply; the service is reached from there.
        connection.open(proxy.host, proxy.port, waits.connectTimeoutMs);
    } catch (const NetError& e) {
        if (e.kind() != NetError::Kind::Socket)
            throw;
        throw ProxyUnreachable(connectFailure(proxy, e.code()), e.code());
    }
    try {
        if (proxy.scheme != ProxyAddress::Scheme::Http)
            socksConnect(connection, proxy, host, port, waits);
        else if (tunnel)
            httpConnect(connection, proxy, host, port, waits);
    } catch (const NetError& e) {
        if (e.kind() == NetError::Kind::Proxy || e.kind() == NetError::Kind::Stopped || e.kind() == NetError::Kind::Deadline)
            throw;
        // The service's own name, looked up for SOCKS5, is the service's failure.
        if (e.kind() == NetError::Kind::Socket && e.code() < 0)
            throw;
        if (e.kind() == NetError::Kind::TimedOut)
            throw NetError(NetError::Kind::Proxy, "proxy: no answer from " + proxy.shownHost() + " (read timed out)");
        throw NetError(NetError::Kind::Proxy, "proxy: " + proxy.shownHost() + " failed: " + flatten(e.what()), e.code());
    }
}

} // namespace kaldrani::net
