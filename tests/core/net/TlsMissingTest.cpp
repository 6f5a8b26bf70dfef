#include "core/net/HttpClient.h"
#include "core/net/Tls.h"

#include "FetchFixture.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

// Built where no TLS library can be found: neither linked, nor beside the program, nor in
// the installed folder next to it.
using namespace kaldrani;
using kaldrani::testing::okAnswer;
using kaldrani::testing::reply;
using kaldrani::testing::ScriptedServer;

TEST(TlsLoading, WithoutTheLibraryATlsUseFailsWithTheReasonAndTheProgramGoesOn)
{
    ScriptedServer server([](const std::string&) { return reply(okAnswer("plain")); });
    EXPECT_EQ(fetchStream(server.url()).body, "plain");

    const std::string https = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    std::string first;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            net::THttpClient client;
            client.FetchPage(https);
            ADD_FAILURE() << "fetched";
        } catch (const net::NetError& e) {
            EXPECT_EQ(e.kind(), net::NetError::Kind::Tls);
            const std::string what = e.what();
            EXPECT_TRUE(what.starts_with("TLS: cannot load libkaldrani-tls.so (")) << what;
            EXPECT_NE(what.find("No such file"), std::string::npos) << what;
            if (attempt == 0)
                first = what;
            else
                EXPECT_EQ(what, first);
        }
    }
    EXPECT_THROW(net::addTrustAnchorFile("/nonexistent.pem"), net::NetError);
    net::clearSessionStore();
    EXPECT_EQ(fetchStream(server.url()).body, "plain");
}
