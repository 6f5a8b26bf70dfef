#include "ProcessRunner.h"
#include "ScriptedServer.h"
#include "TempFolder.h"
#include "core/records/DataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using kaldrani::testing::okAnswer;
using kaldrani::testing::reply;
using kaldrani::testing::runProcess;
using kaldrani::testing::ScriptedServer;

// A proxy address written wrong may carry a password where a host or a port belongs. No
// way of giving one (--proxy, the *_proxy variables, the engine profile at the top or per
// service, a track's proxy list) shows it, whether the address does not read or the proxy
// it names is never reached; a timer's standard error goes to the journal.
TEST(ProxySecrets, NoWayOfGivingAProxyShowsWhatMayBeItsPassword)
{
    ScriptedServer server([](const std::string&) { return reply(okAnswer("x")); });
    struct Address {
        const char* url;
        std::vector<const char*> secrets;
    };
    const Address addresses[] = {
        {"http://alice:s3cret", {"s3cret"}},
        {"http://alice:s3cret/", {"s3cret"}},
        {"http://alice:Pa55w0rd%40host", {"Pa55w0rd"}},
        {"http://127.0.0.1:1#alice:s3cret", {"alice", "s3cret"}},
        {"socks5://Pa55w0rd", {"Pa55w0rd"}},
    };
    struct Way {
        const char* name;
        std::vector<std::string> args;      // "{proxy}" stands for the address
        std::vector<std::string> environment;
        const char* profile;                // the user's engines.toml, "" for none
        const char* proxyList;              // the track's proxy list, "" for none
    };
    const std::string page = server.url("/p");
    const Way ways[] = {
        {"--proxy", {"--proxy", "{proxy}", "fetch", page}, {}, "", ""},
        {"http_proxy", {"fetch", page}, {"http_proxy={proxy}"}, "", ""},
        {"all_proxy", {"fetch", page}, {"all_proxy={proxy}"}, "", ""},
        {"the profile's top", {"fetch", page}, {}, "proxy = \"{proxy}\"\n", ""},
        {"a service's own", {"overview", "--why", "example.com"}, {}, "[count.baidu.indexed]\nproxy = \"{proxy}\"\n", ""},
        {"a track's list", {"track", "--delay", "0", "--proxies", "{list}"}, {}, "", "{proxy}\n"},
    };
    for (const Address& address : addresses) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(address.url) + " by " + way.name);
            kaldrani::testing::TempFolder folder;
            const auto expand = [&](std::string text) {
                for (const auto& [key, value] : {std::pair<std::string, std::string>{"{proxy}", address.url},
                                                 {"{list}", (folder.path() / "proxies.txt").string()}})
                    for (size_t at; (at = text.find(key)) != std::string::npos;)
                        text.replace(at, key.size(), value);
                return text;
            };
            std::filesystem::create_directories(folder.path() / "config/kaldrani");
            if (*way.profile)
                std::ofstream(folder.path() / "config/kaldrani/engines.toml") << expand(way.profile);
            if (*way.proxyList)
                std::ofstream(folder.path() / "proxies.txt") << expand(way.proxyList);
            const kaldrani::records::DataFolder data{folder.path() / "data"};
            kaldrani::records::makeDataFolder(data);
            kaldrani::records::saveSiteList(data, "example.com\n");

            // Every service goes to the loopback server; the proxy named Pa55w0rd to a name
            // that is never asked for, so that it is not found without a name server.
            std::vector<std::string> args = {KALDRANI_CLI, "--data-dir", data.base().string(), "--connect-to",
                                             "Pa55w0rd::x.invalid:", "--connect-to",
                                             "::127.0.0.1:" + std::to_string(server.port())};
            for (const std::string& arg : way.args)
                args.push_back(expand(arg));
            std::vector<std::string> environment = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                                    "ALL_PROXY", "no_proxy", "NO_PROXY", "KALDRANI_CONNECT_TO",
                                                    "XDG_CONFIG_HOME=" + (folder.path() / "config").string()};
            for (const std::string& entry : way.environment)
                environment.push_back(expand(entry));
            const auto result = runProcess(args, environment);
            const std::string shown = result.out + result.err;
            EXPECT_TRUE(shown.find("proxy") != std::string::npos || shown.find("代理") != std::string::npos)
                << "the fault is named: " << shown;
            for (const char* secret : address.secrets)
                EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
        }
    }
}
