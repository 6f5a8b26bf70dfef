#pragma once

#include "core/net/NetError.h"
#include "core/net/Proxy.h"

#include <optional>
#include <string>

// The way to a service through a proxy, for the page fetch and the certificate probe alike.
namespace kaldrani::net {

class TcpConnection;

// The proxy could not be connected to (refused, timed out, its name not found): kind
// Proxy, the connect's errno or EAI_ code in code(). A rotation sets such a proxy aside.
class ProxyUnreachable : public NetError {
public:
    ProxyUnreachable(const std::string& message, int code) : NetError(Kind::Proxy, message, code) { }
};

// The bounds of the proxy's part of a fetch: each connect attempt's, each wait's.
struct ProxyWaits {
    std::optional<int> connectTimeoutMs;
    std::optional<int> readTimeoutMs;
};

// Opens connection to proxy (where the connect-to rules send it) and asks it for a way to
// host:port: SOCKS5 always, CONNECT for an HTTP proxy when tunnel (a TLS service); an HTTP
// proxy without tunnel takes the requests themselves in absolute form. The connection's
// deadline bounds it all. Raises ProxyUnreachable when the proxy cannot be connected to,
// NetError of kind Proxy ("proxy: 407 authentication required", ...) for any other fault
// of the proxy's, and kinds Stopped and Deadline as they come. No text names the proxy's
// port or credentials.
void openThroughProxy(TcpConnection& connection, const ProxyAddress& proxy, const std::string& host, int port, bool tunnel,
                      const ProxyWaits& waits);

// The route a connection takes, as connections and TLS sessions are filed: "" direct,
// else the proxy with its credentials (two users of one proxy are two routes).
std::string proxyRoute(const std::optional<ProxyAddress>& proxy);

// The Proxy-Authorization value for proxy's user and password: "Basic " and base64 (RFC 7617).
std::string proxyCredentials(const ProxyAddress& proxy);

} // namespace kaldrani::net
