#include "core/net/CertificateProbe.h"

#include "core/net/NetError.h"
#include "core/net/ProxyTunnel.h"
#include "core/net/TcpConnection.h"
#include "core/net/Tls.h"

#include <chrono>
#include <stdexcept>

namespace kaldrani::net {

CertificateInfo probeCertificate(const std::string& host, int port, int timeoutMs, const ProxyRules& rules)
{
    std::optional<ProxyAddress> proxy;
    try {
        proxy = rules.proxyFor("https", host, port);
    } catch (const std::invalid_argument& e) {
        throw NetError(NetError::Kind::Proxy, std::string("proxy: ") + e.what());
    }
    TcpConnection connection;
    connection.setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * timeoutMs));
    if (proxy) {
        try {
            openThroughProxy(connection, *proxy, host, port, true, {timeoutMs, timeoutMs});
        } catch (const ProxyUnreachable& e) {
            if (rules.rotation)
                rules.rotation->setAside(*proxy, e.what(), e.code());
            throw;
        }
    } else {
        connection.open(host, port, timeoutMs);
    }
    connection.startTls(host, timeoutMs, tlsSessionKey(host, port, proxyRoute(proxy)));
    CertificateInfo info;
    std::string reason;
    if (!connection.tls()->peerCertificate(info.expires, info.issuer, reason))
        throw NetError(NetError::Kind::Tls, reason);
    return info;
}

} // namespace kaldrani::net
