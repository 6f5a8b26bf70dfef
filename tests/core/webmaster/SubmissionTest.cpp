#include "core/webmaster/Credentials.h"
#include "core/webmaster/Submission.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using namespace kaldrani::webmaster;

TEST(Submission, BaiduAnswersReadIntoChinese)
{
    struct Case {
        const char* name;
        int status;
        const char* body;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"taken", 200, R"({"remain":4998,"success":2,"not_same_site":[],"not_valid":[]})", true, "成功推送 2 条，今日剩余 4998 条"},
        {"some passed over", 200, R"({"remain":10,"success":1,"not_same_site":["https://b.cn/"],"not_valid":["x","y"]})", true,
         "成功推送 1 条，今日剩余 10 条，1 条不是本站链接，2 条链接不合法"},
        {"no remain given", 200, R"({"success":3})", true, "成功推送 3 条"},
        {"site error", 400, R"({"error":400,"message":"site error"})", false, "站点未在百度搜索资源平台验证，或 site 参数与验证的站点不符（400 site error）"},
        {"empty content", 400, R"({"error":400,"message":"empty content"})", false, "推送内容为空（400 empty content）"},
        {"too many at once", 400, R"({"error":400,"message":"only 2000 urls are allowed once"})", false,
         "每次最多推送 2000 条链接（400 only 2000 urls are allowed once）"},
        {"over quota", 400, R"({"error":400,"message":"over quota"})", false, "超过今日推送配额（400 over quota）"},
        {"bad token", 401, R"({"error":401,"message":"token is not valid"})", false, "准入密钥（token）无效（401 token is not valid）"},
        {"an error it does not document", 500, R"({"error":500,"message":"internal error"})", false, "百度返回错误（500 internal error）"},
        {"an unknown message, bounded and on one line", 400, R"({"error":400,"message":"new\nrule"})", false, "百度返回错误（400 new rule）"},
        {"an error without a code takes the status", 503, R"({"message":"busy"})", false, "百度返回错误（503 busy）"},
        {"an HTML page", 502, "<html>Bad Gateway</html>", false, "百度的回答无法识别（HTTP 502）"},
        {"success of the wrong type", 200, R"({"success":"2"})", false, "百度的回答无法识别（HTTP 200）"},
        {"JSON that is no object", 200, "[1,2]", false, "百度的回答无法识别（HTTP 200）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BaiduAnswer answer = readBaiduAnswer(c.status, c.body);
        EXPECT_EQ(answer.ok, c.ok);
        EXPECT_EQ(baiduAnswerText(answer), c.text);
    }
}

TEST(Submission, IndexNowStatusesReadIntoChinese)
{
    struct Case {
        int status;
        const char* part;
    };
    const Case cases[] = {{200, "已提交"}, {202, "密钥待验证"}, {400, "请求格式无效"}, {403, "密钥无效"},
                          {422, "不属于该主机"}, {429, "请求过于频繁"}, {500, "服务器出错"}, {451, "未接受（HTTP 451）"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_NE(indexNowAnswerText(c.status).find(c.part), std::string::npos) << indexNowAnswerText(c.status);
    }
}

TEST(Submission, KeysBodiesAndAddressesAsTheProtocolsSay)
{
    EXPECT_TRUE(validIndexNowKey("abcdEF12-"));
    EXPECT_FALSE(validIndexNowKey("short"));
    EXPECT_FALSE(validIndexNowKey(std::string(129, 'a')));
    EXPECT_FALSE(validIndexNowKey("abc_defgh"));
    const nlohmann::json body = nlohmann::json::parse(
        indexNowBody("www.a.cn", "k3y-k3y-k3y", "https://www.a.cn/k3y-k3y-k3y.txt", {"https://www.a.cn/1", "https://www.a.cn/中"}));
    EXPECT_EQ(body["host"], "www.a.cn");
    EXPECT_EQ(body["key"], "k3y-k3y-k3y");
    EXPECT_EQ(body["keyLocation"], "https://www.a.cn/k3y-k3y-k3y.txt");
    EXPECT_EQ(body["urlList"].size(), 2u);
    EXPECT_EQ(baiduPushUrl(kBaiduPushAddress, "https://www.a.cn", "t&k"),
              "http://data.zz.baidu.com/urls?site=https%3A%2F%2Fwww.a.cn&token=t%26k");
}

TEST(Submission, SecretsAreMaskedInAnyText)
{
    const SiteCredentials secrets{"Tok/en+1", "key0key0key0"};
    EXPECT_EQ(maskSecrets("token Tok/en+1 in ?token=Tok%2Fen%2B1 and key0key0key0.txt", secrets),
              "token **** in ?token=**** and ****.txt");
    EXPECT_EQ(maskSecrets("nothing", {}), "nothing");
}

TEST(Submission, NothingIsSentWithoutAGoodKeyOrWithNoQuotaLeft)
{
    SubmitOptions options;
    options.credentials.indexNowKey = "bad key";
    options.credentials.baiduToken = "token";
    options.baiduRemain = 0;
    // Nothing listens at these addresses: a request would fail, not be skipped.
    options.baiduAddress = "http://127.0.0.1:1/urls";
    options.indexNowAddress = "http://127.0.0.1:1/indexnow";
    const std::vector<PushResult> results = submitUrls({"https://a.cn/1", "https://a.cn/2"}, options);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].sent);
    EXPECT_EQ(results[0].text, "今日推送配额已用完（剩余 0 条），2 条未推送");
    EXPECT_FALSE(results[1].sent);
    EXPECT_EQ(results[1].service, SubmitService::IndexNow);
}

} // namespace
