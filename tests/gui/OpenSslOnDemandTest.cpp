#include "TlsPeers.h"
#include "core/net/ConnectTo.h"
#include "core/net/HttpClient.h"
#include "core/net/Tls.h"

#include <gtest/gtest.h>

#include <link.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Built as the window program is: OpenSSL reached only through the stubs that load it at
// the first TLS call.
using namespace kaldrani;

namespace {

bool openSslLoaded()
{
    bool found = false;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find("libssl.so") != std::string::npos || name.find("libcrypto.so") != std::string::npos)
                *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

std::string fetch(const std::string& url)
{
    net::THttpClient client;
    client.ReadTimeout = 5000;
    std::string body;
    client.FetchPage(url, body);
    return body;
}

TEST(OpenSslOnDemand, LoadedAtTheFirstTlsFetchWhichThenWorksFromEveryThread)
{
    const kaldrani::testing::TestCertificates certs;
    std::ofstream(certs.file("page.html"), std::ios::binary) << "a page over TLS";
    const kaldrani::testing::NginxServer nginx(certs);
    net::addConnectToRules({{"a.example", "", "127.0.0.1", ""}});
    const std::string plain = "http://a.example:" + std::to_string(nginx.filesPort()) + "/page.html";
    const std::string tls = "https://a.example:" + std::to_string(nginx.tlsPort()) + "/page.html";

    EXPECT_EQ(fetch(plain), "a page over TLS");
    EXPECT_FALSE(openSslLoaded()) << "a plain fetch loaded OpenSSL";

    net::addTrustAnchorFile(certs.file("ca.pem"));
    // First calls from several threads at once: each stub's first call looks its function up.
    std::vector<std::string> bodies(4);
    std::vector<std::thread> threads;
    for (std::string& body : bodies)
        threads.emplace_back([&body, &tls] { body = fetch(tls); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& body : bodies)
        EXPECT_EQ(body, "a page over TLS");
    EXPECT_TRUE(openSslLoaded());

    // A certificate the system does not trust still fails, with OpenSSL's own reason.
    const kaldrani::testing::OpensslServer untrusted(certs, "unknown");
    try {
        fetch("https://a.example:" + std::to_string(untrusted.port()) + "/page.html");
        ADD_FAILURE() << "an untrusted certificate was taken";
    } catch (const net::NetError& e) {
        EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
    }
    net::clearConnectToRules();
}

} // namespace
