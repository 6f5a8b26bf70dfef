#include "core/net/ConnectTo.h"
#include "core/net/HttpClient.h"
#include "core/net/Tls.h"

#include "TlsPeers.h"

#include <gtest/gtest.h>

#include <link.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Built as the window program is: the TLS library neither linked nor OpenSSL, the library
// beside the program, where the program looks for it at its first TLS use.
using namespace kaldrani;

namespace {

// The path of the loaded object whose name holds part, or "".
std::string loaded(const std::string& part)
{
    struct Look {
        std::string part;
        std::string found;
    } look{part, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find(l->part) != std::string::npos)
                l->found = name;
            return 0;
        },
        &look);
    return look.found;
}

std::string fetch(const std::string& url)
{
    net::THttpClient client;
    client.ReadTimeout = 5000;
    std::string body;
    client.FetchPage(url, body);
    return body;
}

TEST(TlsLoading, LoadedFromBesideTheProgramAtTheFirstTlsUseThenWorksFromEveryThread)
{
    const kaldrani::testing::TestCertificates certs;
    std::ofstream(certs.file("page.html"), std::ios::binary) << "a page over TLS";
    const kaldrani::testing::NginxServer nginx(certs);
    net::addConnectToRules({{"a.example", "", "127.0.0.1", ""}});
    const std::string plain = "http://a.example:" + std::to_string(nginx.filesPort()) + "/page.html";
    const std::string tls = "https://a.example:" + std::to_string(nginx.tlsPort()) + "/page.html";

    EXPECT_EQ(fetch(plain), "a page over TLS");
    EXPECT_EQ(loaded("libssl.so"), "") << "a plain fetch loaded OpenSSL";
    EXPECT_EQ(loaded("libkaldrani-tls.so"), "");

    net::addTrustAnchorFile(certs.file("ca.pem"));
    std::vector<std::string> bodies(4);
    std::vector<std::thread> threads;
    for (std::string& body : bodies)
        threads.emplace_back([&body, &tls] { body = fetch(tls); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& body : bodies)
        EXPECT_EQ(body, "a page over TLS");
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::filesystem::path(loaded("libkaldrani-tls.so")).lexically_normal(),
              (program.parent_path() / "libkaldrani-tls.so").lexically_normal());
    EXPECT_NE(loaded("libssl.so"), "");

    // A certificate the system does not trust still fails, with the library's reason.
    const kaldrani::testing::OpensslServer untrusted(certs, "unknown");
    try {
        fetch("https://a.example:" + std::to_string(untrusted.port()) + "/page.html");
        ADD_FAILURE() << "an untrusted certificate was taken";
    } catch (const net::NetError& e) {
        EXPECT_EQ(e.kind(), net::NetError::Kind::Tls);
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    net::clearConnectToRules();
}

} // namespace
