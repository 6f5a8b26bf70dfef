#include "TempFolder.h"
#include "core/records/DataFolder.h"
#include "core/records/FileError.h"
#include "core/webmaster/Credentials.h"
#include "core/webmaster/PartnerRecords.h"
#include "core/webmaster/SubmitRecord.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace kaldrani;
using namespace kaldrani::webmaster;

std::string contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WebmasterRecords : public ::testing::Test {
protected:
    WebmasterRecords() : folder(temp.path() / "data")
    {
        ::setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
        records::makeDataFolder(folder);
    }
    ~WebmasterRecords() override { ::unsetenv("XDG_CONFIG_HOME"); }

    kaldrani::testing::TempFolder temp;
    records::DataFolder folder;
};

TEST_F(WebmasterRecords, CredentialsAreTheUsersOnly)
{
    EXPECT_EQ(loadCredentials("a.cn"), SiteCredentials{});
    saveCredentials("a.cn", {"tok", "key0key0"});
    const std::filesystem::path path = credentialsPath("a.cn");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(loadCredentials("a.cn"), (SiteCredentials{"tok", "key0key0"}));
    // A file another user may read is refused, and the refusal names no secret.
    ::chmod(path.c_str(), 0644);
    try {
        loadCredentials("a.cn");
        ADD_FAILURE() << "read";
    } catch (const CredentialsError& e) {
        EXPECT_EQ(std::string(e.what()).find("tok"), std::string::npos);
    }
    // Saving again makes it the user's only before the secret is written.
    saveCredentials("a.cn", {"", "key1key1"});
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(loadCredentials("a.cn"), (SiteCredentials{"", "key1key1"}));
    EXPECT_THROW(credentialsPath("../x"), CredentialsError);
    EXPECT_THROW(saveCredentials("a.cn", {"two\nlines", ""}), CredentialsError);
}

TEST_F(WebmasterRecords, ASecretFileGivesItsFirstLine)
{
    std::ofstream(temp.path() / "s") << "\xEF\xBB\xBF  secret-1  \r\nsecond\n";
    EXPECT_EQ(readSecretFile(temp.path() / "s"), "secret-1");
    std::ofstream(temp.path() / "e") << "\n";
    EXPECT_THROW(readSecretFile(temp.path() / "e"), CredentialsError);
    EXPECT_THROW(readSecretFile(temp.path() / "missing"), CredentialsError);
}

TEST_F(WebmasterRecords, PartnerListsAndLastChecksKeepTheirLines)
{
    EXPECT_TRUE(loadPartnerList(folder, "a.cn").empty());
    savePartnerList(folder, "a.cn", {" b.cn ", "", "https://c.cn/links.html", "x\ny"});
    EXPECT_EQ(loadPartnerList(folder, "a.cn"), (std::vector<std::string>{"b.cn", "https://c.cn/links.html", "x y"}));
    LinkCheckReport report;
    report.site = "a.cn";
    report.partners = {{"b.cn", Verdict::Linked, {}, {}, false, {}, 200, {}, 3, {}},
                       {"c\t.cn", Verdict::Nofollow, {"nofollow", "ugc"}, {}, false, {}, 200, {}, 1, {}}};
    saveLastVerdicts(folder, report);
    EXPECT_EQ(loadLastVerdicts(folder, "a.cn"),
              (std::vector<std::pair<std::string, Verdict>>{{"b.cn", Verdict::Linked}, {"c .cn", Verdict::Nofollow}}));
    // A stopped check keeps the earlier one.
    report.stopped = true;
    report.partners.clear();
    saveLastVerdicts(folder, report);
    EXPECT_EQ(loadLastVerdicts(folder, "a.cn").size(), 2u);
    EXPECT_THROW(loadPartnerList(folder, "a/b"), records::FileError);
}

TEST_F(WebmasterRecords, TheSubmitLogKnowsWhatWasTakenAndTheQuota)
{
    PushResult baidu;
    baidu.service = SubmitService::Baidu;
    baidu.taken = {"https://a.cn/1", "https://a.cn/2"};
    baidu.remain = 7;
    PushResult indexNow;
    indexNow.service = SubmitService::IndexNow;
    indexNow.taken = {"https://a.cn/1"};
    PushResult refused;
    refused.service = SubmitService::IndexNow;
    recordSubmissions(folder, "a.cn", {baidu, indexNow, refused}, "2026-12-13T09:00:00+08:00", "2026-12-13");
    std::ofstream(folder.root() / "submitted" / "a.cn.txt", std::ios::app) << "garbage line\nsent\tx\tbaidu\n";
    const SubmitLog log = loadSubmitLog(folder, "a.cn");
    const std::vector<std::string> urls{"https://a.cn/1", "https://a.cn/2", "https://a.cn/3"};
    EXPECT_EQ(log.notSent(SubmitService::Baidu, urls), (std::vector<std::string>{"https://a.cn/3"}));
    EXPECT_EQ(log.notSent(SubmitService::IndexNow, urls), (std::vector<std::string>{"https://a.cn/2", "https://a.cn/3"}));
    EXPECT_EQ(log.remainOn("2026-12-13"), 7);
    EXPECT_EQ(log.remainOn("2026-12-14"), std::nullopt);
    // The line that did not read stays for the user to mend.
    recordSubmissions(folder, "a.cn", {indexNow}, "2026-12-13T10:00:00+08:00", "2026-12-13");
    EXPECT_NE(contentOf(folder.root() / "submitted" / "a.cn.txt").find("garbage line"), std::string::npos);
}

} // namespace
