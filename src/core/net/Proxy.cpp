#include "core/net/Proxy.h"

#include "core/net/NetError.h"
#include "core/text/Ascii.h"
#include "core/text/Numbers.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <stdexcept>
#include <vector>

namespace kaldrani::net {

namespace {

std::mutex g_proxyMutex;
ProxyRules g_rules;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// An IP literal's bytes (4 or 16), or nothing.
std::optional<std::vector<unsigned char>> ipBytes(const std::string& text)
{
    unsigned char b[16];
    if (::inet_pton(AF_INET, text.c_str(), b) == 1)
        return std::vector<unsigned char>(b, b + 4);
    if (::inet_pton(AF_INET6, text.c_str(), b) == 1)
        return std::vector<unsigned char>(b, b + 16);
    return std::nullopt;
}

bool sameNetwork(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, size_t bits)
{
    if (a.size() != b.size() || bits > a.size() * 8)
        return false;
    for (size_t i = 0; i < bits; ++i) {
        const int mask = 0x80 >> (i % 8);
        if ((a[i / 8] & mask) != (b[i / 8] & mask))
            return false;
    }
    return true;
}

bool entryMatches(std::string entry, const std::string& host, const std::optional<std::vector<unsigned char>>& hostIp, int port)
{
    // ":PORT" at the end, after a bracketed or plain host; a bare IPv6 address has colons of its own.
    std::optional<int> entryPort;
    if (!entry.empty() && entry[0] == '[') {
        const size_t close = entry.find(']');
        if (close == std::string::npos)
            return false;
        const std::string rest = entry.substr(close + 1);
        if (rest.size() > 1 && rest[0] == ':')
            entryPort = text::parsePort(rest.substr(1));
        else if (!rest.empty())
            return false;
        entry = entry.substr(1, close - 1);
    } else if (const size_t colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon) {
        entryPort = text::parsePort(entry.substr(colon + 1));
        if (!entryPort)
            return false;
        entry.resize(colon);
    }
    if (entryPort && *entryPort != port)
        return false;

    std::string network = entry;
    std::optional<size_t> bits;
    if (const size_t slash = entry.find('/'); slash != std::string::npos) {
        const auto n = text::parsePort(entry.substr(slash + 1));
        if (!n)
            return false;
        bits = static_cast<size_t>(*n);
        network = entry.substr(0, slash);
    }
    if (const auto entryIp = ipBytes(network)) {
        if (!hostIp)
            return false;
        return sameNetwork(*entryIp, *hostIp, bits.value_or(entryIp->size() * 8));
    }
    if (bits || hostIp)
        return false;
    while (!entry.empty() && entry.front() == '.')
        entry.erase(0, 1);
    if (!entry.empty() && entry.back() == '.')
        entry.pop_back();
    if (entry.empty())
        return false;
    if (text::equalsIgnoreAsciiCase(entry, host))
        return true;
    return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.'
           && text::equalsIgnoreAsciiCase(std::string_view(host).substr(host.size() - entry.size()), entry);
}

} // namespace

std::string ProxyAddress::hostPort() const
{
    return shownHost() + ":" + std::to_string(port);
}

std::string ProxyAddress::shownHost() const
{
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string ProxyAddress::display() const
{
    const char* name = scheme == Scheme::Http ? "http" : scheme == Scheme::Socks5 ? "socks5" : "socks5h";
    return std::string(name) + "://" + hostPort();
}

ProxyAddress parseProxyUrl(const std::string& url)
{
    const auto fault = [](const char* what) { return std::invalid_argument(std::string("代理地址无效：") + what); };
    ProxyAddress proxy;
    std::string_view rest = text::trimView(url);
    const size_t sep = rest.find("://");
    std::string scheme = "http";
    if (sep != std::string_view::npos) {
        scheme = text::asciiLower(rest.substr(0, sep));
        rest.remove_prefix(sep + 3);
    }
    if (scheme == "http")
        proxy.scheme = ProxyAddress::Scheme::Http;
    else if (scheme == "socks5")
        proxy.scheme = ProxyAddress::Scheme::Socks5;
    else if (scheme == "socks5h")
        proxy.scheme = ProxyAddress::Scheme::Socks5h;
    else
        throw fault("协议须为 http、socks5 或 socks5h");
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
        if (rest.substr(slash) != "/")
            throw fault("代理地址不含路径");
        rest = rest.substr(0, slash);
    }
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const size_t colon = credentials.find(':');
        proxy.user = percentDecoded(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            proxy.password = percentDecoded(credentials.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }
    std::optional<std::string_view> portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos)
            throw fault("IPv6 地址缺少“]”");
        proxy.host = std::string(rest.substr(1, close - 1));
        // The whole text, not up to a NUL in it, must be the address.
        unsigned char address[16];
        if (proxy.host.find('\0') != std::string::npos || ::inet_pton(AF_INET6, proxy.host.c_str(), address) != 1)
            throw fault("方括号内不是 IPv6 地址");
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest[0] != ':')
            throw fault("“]”后只能是端口");
        if (!rest.empty())
            portText = rest.substr(1);
    } else {
        const size_t colon = rest.find(':');
        proxy.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos)
            portText = rest.substr(colon + 1);
        // A name or an IPv4 address; anything else is no host ("%", "#" and the like).
        const auto nameByte = [](unsigned char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
                   || c == '_' || c >= 0x80;
        };
        for (const char c : proxy.host)
            if (!nameByte(static_cast<unsigned char>(c)))
                throw fault("主机名含不允许的字符");
    }
    if (proxy.host.empty())
        throw fault("缺少主机名");
    if (portText) {
        const auto port = text::parsePort(std::string(*portText));
        if (!port || *port == 0)
            throw fault("端口须为 1 到 65535 的整数");
        proxy.port = *port;
    }
    return proxy;
}

bool noProxyMatches(const std::string& noProxy, const std::string& host, int port)
{
    const std::string_view all = text::trimView(noProxy);
    if (all == "*")
        return true;
    std::string name = host;
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    const auto hostIp = ipBytes(name);
    size_t start = 0;
    while (start < noProxy.size()) {
        const size_t end = noProxy.find_first_of(", \t", start);
        const std::string entry = noProxy.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty() && entryMatches(entry, name, hostIp, port))
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::optional<ProxyAddress> ProxyRules::proxyFor(const std::string& scheme, const std::string& host, int port) const
{
    if (service)
        return service->empty() ? std::nullopt : std::optional(parseProxyUrl(*service));
    if (!noProxy.empty() && noProxyMatches(noProxy, host, port))
        return std::nullopt;
    if (rotation) {
        if (auto p = rotation->forHost(text::asciiLower(host)))
            return p;
        throw rotation->everyProxyFailed();
    }
    if (everything)
        return everything->empty() ? std::nullopt : std::optional(parseProxyUrl(*everything));
    const bool tls = text::equalsIgnoreAsciiCase(scheme, "https");
    const std::string& chosen = tls ? (httpsProxy.empty() ? allProxy : httpsProxy) : (httpProxy.empty() ? allProxy : httpProxy);
    if (chosen.empty())
        return std::nullopt;
    return parseProxyUrl(chosen);
}

ProxyRules ProxyRules::fromEnvironment(const std::function<const char*(const char*)>& getenv)
{
    const auto get = [&getenv](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            const char* value = getenv ? getenv(name) : std::getenv(name);
            if (value != nullptr && *value != '\0')
                return std::string(value);
        }
        return std::string();
    };
    ProxyRules rules;
    // Upper-case HTTP_PROXY is never read: a CGI program's request can set it (httpoxy).
    rules.httpProxy = get({"http_proxy"});
    rules.httpsProxy = get({"https_proxy", "HTTPS_PROXY"});
    rules.allProxy = get({"all_proxy", "ALL_PROXY"});
    rules.noProxy = get({"no_proxy", "NO_PROXY"});
    return rules;
}

ProxyRotation::ProxyRotation(std::vector<ProxyAddress> proxies, Told told, std::chrono::milliseconds pause)
    : m_proxies(std::move(proxies))
    , m_aside(m_proxies.size(), false)
    , m_named(m_proxies.size(), false)
    , m_pause(pause)
    , m_told(std::move(told))
{
}

std::optional<ProxyAddress> ProxyRotation::forHost(const std::string& host)
{
    const std::lock_guard lock(m_mutex);
    const bool roundOver = std::find(m_aside.begin(), m_aside.end(), false) == m_aside.end();
    if (roundOver && !m_proxies.empty() && std::chrono::steady_clock::now() - m_roundEnded >= m_pause)
        std::fill(m_aside.begin(), m_aside.end(), false);
    if (const auto kept = m_hosts.find(host); kept != m_hosts.end() && !m_aside[kept->second])
        return m_proxies[kept->second];
    for (size_t tried = 0; tried < m_proxies.size(); ++tried) {
        const size_t i = m_next++ % m_proxies.size();
        if (!m_aside[i]) {
            m_hosts[host] = i;
            return m_proxies[i];
        }
    }
    return std::nullopt;
}

void ProxyRotation::setAside(const ProxyAddress& proxy, const std::string& why, int code)
{
    bool tell = false;
    {
        const std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < m_proxies.size(); ++i) {
            const ProxyAddress& p = m_proxies[i];
            if (m_aside[i] || p.display() != proxy.display() || p.user != proxy.user || p.password != proxy.password)
                continue;
            m_aside[i] = true;
            tell = !m_named[i];
            m_named[i] = true;
            m_lastWhy = why;
            m_lastCode = code;
            if (std::find(m_aside.begin(), m_aside.end(), false) == m_aside.end())
                m_roundEnded = std::chrono::steady_clock::now();
            break;
        }
    }
    if (tell && m_told)
        m_told(proxy, why);
}

NetError ProxyRotation::everyProxyFailed() const
{
    const std::lock_guard lock(m_mutex);
    std::string why = m_lastWhy;
    if (why.starts_with("proxy: "))
        why.erase(0, 7);
    return {NetError::Kind::Proxy, "proxy: every proxy of the list failed" + (why.empty() ? std::string() : ", the last: " + why),
            m_lastCode};
}

void setDefaultProxyRules(ProxyRules rules)
{
    const std::lock_guard lock(g_proxyMutex);
    g_rules = std::move(rules);
}

ProxyRules defaultProxyRules()
{
    const std::lock_guard lock(g_proxyMutex);
    return g_rules;
}

} // namespace kaldrani::net
