// The links and submit verbs and track's --links and --submit-new, run as the real binary
// against the stand-in's partner pages, sitemaps and push addresses.
#include "ClosedPort.h"
#include "ProcessRunner.h"
#include "TsvFields.h"
#include "StandinServer.h"
#include "StandinTls.h"
#include "TempFolder.h"
#include "WebmasterPages.h"
#include "core/records/DataFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kaldrani;
using kaldrani::testing::lines;
using kaldrani::testing::ProcessResult;
using kaldrani::testing::tsvFields;

std::string bytesOfFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WebmasterCli : public ::testing::Test {
protected:
    WebmasterCli() : server({.authority = &authority}), folder(temp.path() / "data")
    {
        authority.writeCertificate(temp.path() / "ca.pem");
        std::ofstream(temp.path() / "token") << standin::kDemoBaiduToken << "\n";
        std::ofstream(temp.path() / "key") << standin::kDemoIndexNowKey << "\n";
        std::ofstream(temp.path() / "bad-token") << "NotTheToken\n";
    }

    ProcessResult cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), {KALDRANI_CLI, "--connect-to", "refused.cn:443:127.0.0.1:" + std::to_string(closed),
                                   "--connect-to", "refused.cn:80:127.0.0.1:" + std::to_string(closed), "--connect-to",
                                   ":443:127.0.0.1:" + std::to_string(server.tlsPort()), "--connect-to",
                                   "::127.0.0.1:" + std::to_string(server.port()), "--data-dir", (temp.path() / "data").string()});
        ProcessResult r = kaldrani::testing::runProcess(
            args, {"KALDRANI_CONNECT_TO=", "KALDRANI_CA_FILE=" + (temp.path() / "ca.pem").string(),
                   "XDG_CONFIG_HOME=" + (temp.path() / "config").string()});
        outputs.push_back(r.out + r.err);
        return r;
    }

    std::vector<standin::Request> requestsTo(const std::string& host, const std::string& path) const
    {
        std::vector<standin::Request> out;
        for (const standin::Request& r : server.requests())
            if (r.host == host && r.path == path)
                out.push_back(r);
        return out;
    }

    kaldrani::testing::TempFolder temp;
    standin::StandinAuthority authority;
    standin::StandinServer server;
    records::DataFolder folder;
    const int closed = kaldrani::testing::closedLoopbackPort();
    std::vector<std::string> outputs;
};

TEST_F(WebmasterCli, LinksGivesEachPartnerKindItsVerdict)
{
    const ProcessResult r = cli({"links", "--tsv", "kaldrani-demo.cn"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    struct Case {
        const char* partner;
        const char* verdict;
        const char* rel;
        const char* status;
    };
    const Case cases[] = {
        {"https://partner-linked.cn/", "linked", "", "200"},
        {"https://partner-www.cn/", "linked", "", "200"},
        {"https://partner-base.cn/", "linked", "", "200"},
        {"https://partner-nofollow.cn/", "nofollow", "nofollow", "200"},
        {"https://partner-sponsored.cn/", "nofollow", "sponsored,ugc", "200"},
        {"https://partner-meta.cn/", "nofollow", "", "200"},
        {"https://partner-header.cn/", "nofollow", "", "200"},
        {"https://partner-missing.cn/", "missing", "", "200"},
        {"https://partner-gone.cn/", "unreachable", "", "404"},
        {"https://partner-blocked.cn/", "blocked", "", "403"},
        {"https://partner-moved.cn/", "linked", "", "200"},
        {"https://partner-loop.cn/", "unreachable", "", "302"},
        {"https://partner-huge.cn/", "unreachable", "", ""},
    };
    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), std::size(cases)) << r.out;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.partner);
        const std::vector<std::string> f = tsvFields(got[i]);
        ASSERT_EQ(f.size(), 6u);
        EXPECT_EQ(f[0], c.partner);
        EXPECT_EQ(f[1], c.verdict);
        EXPECT_EQ(f[2], c.rel);
        EXPECT_EQ(f[4], c.status);
        if (std::string(c.verdict) == "linked" || std::string(c.verdict) == "nofollow") {
            EXPECT_EQ(f[3], "Kaldrani 演示站");
        }
    }
    // Each partner is asked once; the home page's second link to one is no new partner.
    EXPECT_EQ(requestsTo("partner-linked.cn", "/").size(), 2u); // itself, and where partner-moved.cn sends
}

TEST_F(WebmasterCli, LinksReadsTheKeptListAndTellsFailuresInWords)
{
    std::filesystem::create_directories(folder.root() / "links");
    std::ofstream(folder.root() / "links" / "kaldrani-demo.cn.txt") << "# ours\npartner-www.cn\n\nrefused.cn\n";
    const ProcessResult kept = cli({"links", "kaldrani-demo.cn"});
    EXPECT_EQ(kept.exitCode, 1);
    const std::vector<std::string> got = lines(kept.out);
    ASSERT_EQ(got.size(), 3u) << kept.out;
    EXPECT_EQ(got[0], "kaldrani-demo.cn 的友情链接（自定义列表）：2 个");
    EXPECT_EQ(got[1].rfind("  partner-www.cn  有反链  锚文本：Kaldrani 演示站  HTTP 200", 0), 0u) << got[1];
    EXPECT_NE(got[2].find("无法访问"), std::string::npos) << got[2];
    EXPECT_NE(got[2].find("Connection refused"), std::string::npos) << got[2];

    const ProcessResult idn = cli({"links", "--tsv", "例子.中国", "--partner", "partner-idn.cn"});
    EXPECT_EQ(idn.exitCode, 0) << idn.err;
    EXPECT_EQ(idn.out.rfind("partner-idn.cn\tlinked\t\t例子\t200\t", 0), 0u) << idn.out;

    const ProcessResult home = cli({"links", "refused.cn"});
    EXPECT_EQ(home.exitCode, 1);
    EXPECT_NE(home.out.find("refused.cn 的友情链接：无法读取首页（"), std::string::npos) << home.out;
}

TEST_F(WebmasterCli, SubmitSendsTheDocumentedRequestsAndTellsEachAnswer)
{
    const ProcessResult first = cli({"submit", "--tsv", "kaldrani-demo.cn", "--baidu-token-file", (temp.path() / "token").string(),
                                     "--indexnow-key-file", (temp.path() / "key").string(), "--remember"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(lines(first.out), (std::vector<std::string>{"baidu\tkaldrani-demo.cn\t7\t7\t200\t成功推送 7 条，今日剩余 93 条",
                                                          "indexnow\tkaldrani-demo.cn\t7\t7\t202\t已收到，密钥待验证（HTTP 202）"}));
    EXPECT_NE(first.err.find("站点地图：7 个链接，读取 3 个文件，1 个其他站点的链接未提交"), std::string::npos) << first.err;

    const std::vector<std::string> urls = {"https://kaldrani-demo.cn/posts/1.html", "https://kaldrani-demo.cn/posts/2.html",
                                           "https://kaldrani-demo.cn/posts/3.html", "https://kaldrani-demo.cn/posts/4.html",
                                           "https://kaldrani-demo.cn/posts/5.html", "https://kaldrani-demo.cn/",
                                           "https://kaldrani-demo.cn/about.html"};
    const std::vector<standin::Request> pushes = requestsTo("data.zz.baidu.com", "/urls");
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(pushes[0].method, "POST");
    EXPECT_EQ(pushes[0].param("site"), "https://kaldrani-demo.cn");
    EXPECT_EQ(pushes[0].param("token"), std::string(standin::kDemoBaiduToken));
    EXPECT_EQ(pushes[0].header("Content-Type"), "text/plain");
    std::string body;
    for (const std::string& u : urls)
        body += u + "\n";
    EXPECT_EQ(pushes[0].body, body);

    EXPECT_EQ(requestsTo("kaldrani-demo.cn", "/" + std::string(standin::kDemoIndexNowKey) + ".txt").size(), 1u);
    const std::vector<standin::Request> posts = requestsTo("api.indexnow.org", "/indexnow");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json; charset=utf-8");
    const nlohmann::json json = nlohmann::json::parse(posts[0].body);
    EXPECT_EQ(json["host"], "kaldrani-demo.cn");
    EXPECT_EQ(json["key"], std::string(standin::kDemoIndexNowKey));
    EXPECT_EQ(json["keyLocation"], "https://kaldrani-demo.cn/" + std::string(standin::kDemoIndexNowKey) + ".txt");
    EXPECT_EQ(json["urlList"], urls);

    // With the stored secrets, --new sends nothing that was taken before, and one new address.
    server.clearRequests();
    const ProcessResult again = cli({"submit", "--new", "kaldrani-demo.cn", "https://kaldrani-demo.cn/posts/1.html",
                                     "https://kaldrani-demo.cn/posts/6.html", "https://example.org/not-ours.html"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, "百度普通收录 kaldrani-demo.cn：成功推送 1 条，今日剩余 92 条\n"
                         "IndexNow kaldrani-demo.cn：已提交（HTTP 200）\n"
                         "百度普通收录：1 条此前已提交，未再发送\n"
                         "IndexNow：1 条此前已提交，未再发送\n");
    EXPECT_NE(again.err.find("passed over: https://example.org/not-ours.html"), std::string::npos) << again.err;
    ASSERT_EQ(requestsTo("data.zz.baidu.com", "/urls").size(), 1u);
    EXPECT_EQ(requestsTo("data.zz.baidu.com", "/urls")[0].body, "https://kaldrani-demo.cn/posts/6.html\n");
}

TEST_F(WebmasterCli, SubmitKeepsBaiduDailyQuota)
{
    const std::string token = (temp.path() / "token").string();
    const ProcessResult first = cli({"submit", "--only", "baidu", "--baidu-token-file", token, "small-quota.cn",
                                     "https://small-quota.cn/1", "https://small-quota.cn/2"});
    EXPECT_EQ(first.out, "百度普通收录 small-quota.cn：成功推送 2 条，今日剩余 1 条\n");
    const ProcessResult second = cli({"submit", "--new", "--only", "baidu", "--baidu-token-file", token, "small-quota.cn",
                                      "https://small-quota.cn/1", "https://small-quota.cn/3", "https://small-quota.cn/4",
                                      "https://small-quota.cn/5"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "百度普通收录 small-quota.cn：成功推送 1 条，今日剩余 0 条\n"
                          "百度普通收录 small-quota.cn：今日推送配额已用完（剩余 0 条），2 条未推送\n"
                          "百度普通收录：1 条此前已提交，未再发送\n");
    const std::size_t pushes = requestsTo("data.zz.baidu.com", "/urls").size();
    EXPECT_EQ(pushes, 2u);
    const ProcessResult third = cli({"submit", "--new", "--only", "baidu", "--baidu-token-file", token, "small-quota.cn",
                                     "https://small-quota.cn/4"});
    EXPECT_EQ(third.exitCode, 1);
    EXPECT_EQ(requestsTo("data.zz.baidu.com", "/urls").size(), pushes) << "no push once the quota is used up";
}

TEST_F(WebmasterCli, RefusalsAreToldInChinese)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* out;
    };
    const std::string key = (temp.path() / "key").string();
    const Case cases[] = {
        {"a token Baidu does not know",
         {"submit", "--baidu-token-file", (temp.path() / "bad-token").string(), "kaldrani-demo.cn", "https://kaldrani-demo.cn/x"},
         "百度普通收录 kaldrani-demo.cn：准入密钥（token）无效（401 token is not valid）\n"},
        {"a site Baidu has not verified",
         {"submit", "--baidu-token-file", (temp.path() / "token").string(), "example.com", "https://example.com/x"},
         "百度普通收录 example.com：站点未在百度搜索资源平台验证，或 site 参数与验证的站点不符（400 site error）\n"},
        {"too many IndexNow posts", {"submit", "--indexnow-key-file", key, "busy-indexnow.cn", "https://busy-indexnow.cn/x"},
         "IndexNow busy-indexnow.cn：请求过于频繁，可能被视为垃圾提交，请稍后再试（HTTP 429）\n"},
        {"no key file on the site", {"submit", "--indexnow-key-file", key, "example.com", "https://example.com/x"},
         "IndexNow example.com：密钥文件 https://example.com/<密钥>.txt 无法读取（HTTP 404），1 条未提交\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
    }
    const ProcessResult none = cli({"submit", "kaldrani-demo.cn"});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("no Baidu token or IndexNow key"), std::string::npos);
}

TEST_F(WebmasterCli, TrackTellsDroppedLinksAndSubmitsWhatIsNew)
{
    records::makeDataFolder(folder);
    records::saveSiteList(folder, "kaldrani-demo.cn\r\n");
    std::filesystem::create_directories(folder.root() / "links");
    std::ofstream(folder.root() / "links" / "kaldrani-demo.cn.txt") << "partner-linked.cn\npartner-missing.cn\npartner-nofollow.cn\n";
    std::ofstream(folder.root() / "links" / "kaldrani-demo.cn.last")
        << "partner-linked.cn\tlinked\t\npartner-missing.cn\tlinked\t\npartner-nofollow.cn\tlinked\t\n";
    ASSERT_EQ(cli({"submit", "--only", "baidu", "--baidu-token-file", (temp.path() / "token").string(), "--indexnow-key-file",
                   (temp.path() / "key").string(), "--remember", "kaldrani-demo.cn", "https://kaldrani-demo.cn/"})
                  .exitCode,
              0);

    const ProcessResult r = cli({"track", "--tsv", "--delay", "0", "--links", "--submit-new"});
    const std::vector<std::string> got = lines(r.out);
    const auto has = [&got](const std::string& line) { return std::find(got.begin(), got.end(), line) != got.end(); };
    EXPECT_TRUE(has("kaldrani-demo.cn\tpartner-link\tpartner-missing.cn\t\tlinked\tmissing\t")) << r.out;
    EXPECT_TRUE(has("kaldrani-demo.cn\tpartner-link\tpartner-nofollow.cn\t\tlinked\tnofollow\t")) << r.out;
    // Baidu took the home page before: six of the sitemaps' seven are new; IndexNow takes all.
    EXPECT_TRUE(has("kaldrani-demo.cn\tsubmitted\t\tbaidu\t\t6\t")) << r.out;
    EXPECT_TRUE(has("kaldrani-demo.cn\tsubmitted\t\tindexnow\t\t7\t")) << r.out;

    const ProcessResult again = cli({"track", "--tsv", "--delay", "0", "--links", "--submit-new"});
    EXPECT_EQ(again.out.find("partner-link"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("submitted"), std::string::npos) << again.out;
}

TEST_F(WebmasterCli, NoSecretAppearsInAnyOutputOrFileButItsOwn)
{
    const std::string token = (temp.path() / "token").string(), key = (temp.path() / "key").string();
    records::makeDataFolder(folder);
    records::saveSiteList(folder, "kaldrani-demo.cn\r\n");
    cli({"submit", "--baidu-token-file", token, "--indexnow-key-file", key, "--remember", "kaldrani-demo.cn"});
    cli({"submit", "--tsv", "--new", "kaldrani-demo.cn", "https://kaldrani-demo.cn/n.html"});
    cli({"submit", "--baidu-token-file", token, "--indexnow-key-file", key, "example.com", "https://example.com/x"});
    cli({"submit", "--baidu-token-file", token, "--indexnow-key-file", key, "refused.cn", "https://refused.cn/x"});
    cli({"track", "--tsv", "--delay", "0", "--links", "--submit-new"});
    cli({"links", "kaldrani-demo.cn"});
    cli({"submit", "--help"});
    const std::filesystem::path credentials = temp.path() / "config" / "kaldrani" / "credentials" / "kaldrani-demo.cn";
    ASSERT_TRUE(std::filesystem::exists(credentials));
    for (const std::string_view secret : {standin::kDemoBaiduToken, standin::kDemoIndexNowKey}) {
        SCOPED_TRACE(secret);
        for (const std::string& output : outputs)
            EXPECT_EQ(output.find(secret), std::string::npos) << output;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
            if (!entry.is_regular_file() || entry.path() == credentials || entry.path() == token || entry.path() == key)
                continue;
            EXPECT_EQ(bytesOfFile(entry.path()).find(secret), std::string::npos) << entry.path();
            EXPECT_EQ(entry.path().string().find(secret), std::string::npos) << entry.path();
        }
    }
}

} // namespace
