// The client's POST, as the push addresses take it: its bytes, its redirects and its
// connection.
#include "StandinServer.h"
#include "core/net/ConnectTo.h"
#include "core/net/HttpClient.h"

#include <gtest/gtest.h>

namespace {

using namespace kaldrani;

class PostRequest : public ::testing::Test {
protected:
    PostRequest() : server({.keepAlive = true})
    {
        net::clearConnectToRules();
        net::addConnectToRules({{"", "", "127.0.0.1", std::to_string(server.port())}});
        server.addRoute("push.test", "/echo", [](const standin::Request& r) {
            return standin::utf8Page(r.method + " " + r.header("Content-Type").value_or("") + " " + r.body, "text/plain");
        });
        server.addRoute("push.test", "/moved", [](const standin::Request&) {
            standin::Response r;
            r.status = 302;
            r.reason = "Found";
            r.headers = {{"Location", "http://push.test/echo"}};
            return r;
        });
    }
    ~PostRequest() override { net::clearConnectToRules(); }

    standin::StandinServer server;
};

TEST_F(PostRequest, SendsItsBodyOnAConnectionOfItsOwnAndFollowsNoRedirect)
{
    net::THttpClient client;
    EXPECT_EQ(client.FetchPage("http://push.test/echo"), "GET  ");
    EXPECT_EQ(server.connectionsAccepted(), 1u);
    client.Post = net::THttpClient::PostBody{"text/plain", "https://a.cn/1\nhttps://a.cn/中\n"};
    EXPECT_EQ(client.FetchPage("http://push.test/echo"), "POST text/plain https://a.cn/1\nhttps://a.cn/中\n");
    // The GET's connection was kept, but a POST is never sent where it may be lost unseen.
    EXPECT_EQ(server.connectionsAccepted(), 2u);
    const standin::Request sent = server.requests().back();
    EXPECT_EQ(sent.header("Content-Length"), std::to_string(std::string("https://a.cn/1\nhttps://a.cn/中\n").size()));

    client.HandleRedirects = true;
    try {
        client.FetchPage("http://push.test/moved");
        ADD_FAILURE() << "followed";
    } catch (const net::HttpStatusError& e) {
        EXPECT_EQ(e.code(), 302);
    }
    EXPECT_EQ(server.requests().back().path, "/moved");
    EXPECT_EQ(client.lastHeaders().find("Location") ? *client.lastHeaders().find("Location") : "", "http://push.test/echo");
}

} // namespace
