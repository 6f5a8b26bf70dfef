// A large download handed on as it arrives, never held whole, however the answer frames it.
#include "ScriptedServer.h"

#include "core/net/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kaldrani::net {
namespace {

using kaldrani::testing::reply;
using kaldrani::testing::ScriptedServer;

// body in chunks of chunkSize.
std::string chunked(const std::string& body, std::size_t chunkSize)
{
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += chunkSize) {
        const std::string piece = body.substr(at, chunkSize);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

TEST(BodySink, ASuccessGoesToTheSinkPieceByPieceAndTheBufferStaysEmpty)
{
    std::string body;
    for (int i = 0; body.size() < 1300000; ++i)
        body += std::to_string(i) + ",";
    struct Case {
        const char* name;
        std::string answer;
    };
    const Case cases[] = {
        {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body, 100000)},
        {"one long chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(body, body.size())},
        {"to the end", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A redirect first: its body never reaches the sink.
        ScriptedServer server({reply("HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 5\r\n\r\nmoved"),
                               reply(c.answer)});
        THttpClient client;
        client.HandleRedirects = true;
        client.ReadTimeout = 5000;
        std::string received;
        std::size_t largest = 0;
        client.BodySink = [&](std::string_view piece) {
            largest = std::max(largest, piece.size());
            received += piece;
        };
        std::string buffer = "kept";
        client.FetchPage(server.url("/"), buffer);
        EXPECT_EQ(buffer, "kept");
        EXPECT_EQ(received, body);
        EXPECT_LE(largest, std::size_t{256 * 1024});
    }
    // What the sink raises ends the fetch.
    ScriptedServer server({reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)});
    THttpClient client;
    client.BodySink = [](std::string_view) { throw std::runtime_error("disk full"); };
    std::string buffer;
    EXPECT_THROW(client.FetchPage(server.url("/"), buffer), std::runtime_error);
}

} // namespace
} // namespace kaldrani::net
