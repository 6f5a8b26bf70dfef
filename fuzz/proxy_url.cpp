// A proxy address as a user writes it (--proxy, *_proxy, the profile, a track's list). What
// may be a credential (between "://" and the last "@"; in an address without "@", what
// follows the first ":") never reaches a text: a fault of the address is named without
// quoting any of it, and a fetch through an address that reads shows the proxy's host
// alone, taken from where a host is written.
#include "FuzzSupport.h"

#include "core/net/HttpClient.h"
#include "core/net/NetError.h"
#include "core/net/Proxy.h"
#include "core/text/Ascii.h"

#include <stdexcept>
#include <string>

using namespace kaldrani;

namespace {

constexpr std::string_view kFaults[] = {
    "协议须为 http、socks5 或 socks5h", "代理地址不含路径", "IPv6 地址缺少“]”", "方括号内不是 IPv6 地址",
    "“]”后只能是端口",                 "主机名含不允许的字符", "缺少主机名", "端口须为 1 到 65535 的整数",
};

// The part of url a host may be read from: after the last "@", else up to the first ":";
// the address is read without the blanks around it.
std::string_view hostRegion(std::string_view url)
{
    url = text::trimView(url);
    const size_t sep = url.find("://");
    std::string_view authority = sep == std::string_view::npos ? url : url.substr(sep + 3);
    authority = authority.substr(0, authority.find('/'));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        return authority.substr(at + 1);
    if (!authority.empty() && authority.front() == '[')
        return authority.substr(0, authority.find(']') + 1);
    return authority.substr(0, authority.find(':'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool refusing = [] {
        // No network: every connection, to any host, is refused.
        net::setSocketOpener([](const std::string&, int) { return -1; });
        return true;
    }();
    (void)refusing;
    const std::string url(fuzz::asText(data, size));
    net::ProxyAddress proxy;
    try {
        proxy = net::parseProxyUrl(url);
    } catch (const std::invalid_argument& e) {
        const std::string_view shown = e.what();
        constexpr std::string_view prefix = "代理地址无效：";
        FUZZ_CHECK(shown.starts_with(prefix));
        bool known = false;
        for (const std::string_view fault : kFaults)
            known = known || shown.substr(prefix.size()) == fault;
        FUZZ_CHECK(known);
        return 0;
    }
    FUZZ_CHECK(!proxy.host.empty());
    FUZZ_CHECK(hostRegion(url).find(proxy.host) != std::string_view::npos);
    FUZZ_CHECK(proxy.display().find('@') == std::string::npos);
    try {
        net::THttpClient client;
        client.Proxy = net::ProxyRules();
        client.Proxy.everything = url;
        client.FetchPage("http://service.test/");
        FUZZ_CHECK(false);
    } catch (const net::NetError& e) {
        FUZZ_CHECK(e.kind() == net::NetError::Kind::Proxy);
        FUZZ_CHECK(std::string(e.what()) == "proxy: connection refused by " + proxy.shownHost());
    }
    return 0;
}
