#pragma once

#include "core/webmaster/Credentials.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::webmaster {

// Where URLs go and how many at once. Baidu's push address and its bound of 2000 a push
// ("only 2000 urls are allowed once") as its webmaster platform documents them; IndexNow's
// shared address, which passes what it takes to every engine in the protocol, and its bound
// of 10,000 a POST (indexnow.org documentation and FAQ). Sources and dates: README.
inline constexpr std::string_view kBaiduPushAddress = "http://data.zz.baidu.com/urls";
inline constexpr std::string_view kIndexNowAddress = "https://api.indexnow.org/indexnow";
inline constexpr std::size_t kBaiduUrlsPerPush = 2000;
inline constexpr std::size_t kIndexNowUrlsPerPost = 10000;

enum class SubmitService { Baidu, IndexNow };

// "baidu", "indexnow".
std::string serviceName(SubmitService service);

// Baidu's answer to a push: 200 with success and remain (and the addresses it passed over),
// or an error code and message.
struct BaiduAnswer {
    int status = 0;
    bool ok = false;
    long success = 0;
    std::optional<long> remain;
    std::vector<std::string> notSameSite;
    std::vector<std::string> notValid;
    long error = 0;
    std::string message;
    bool readable = true; // false: the body was no JSON of either form

    bool operator==(const BaiduAnswer&) const = default;
};

// Reads the answer of the given HTTP status and body. Never raises: a body that is no
// answer gives readable false.
BaiduAnswer readBaiduAnswer(int status, std::string_view body);

// The answer in Chinese: "成功推送 2 条，今日剩余 4998 条", "准入密钥（token）无效" and the
// like; the server's own message, when shown, is bounded.
std::string baiduAnswerText(const BaiduAnswer& answer);

// The answer of IndexNow's status in Chinese: 200 and 202 taken, 400, 403, 422, 429 and any
// other status explained.
std::string indexNowAnswerText(int status);

// Whether key fits the protocol: 8 to 128 of a-z, A-Z, 0-9 and "-".
bool validIndexNowKey(std::string_view key);

// The JSON of one IndexNow POST.
std::string indexNowBody(const std::string& host, const std::string& key, const std::string& keyLocation,
                         const std::vector<std::string>& urls);

// The push address for site and token.
std::string baiduPushUrl(std::string_view address, const std::string& site, const std::string& token);

// One request's outcome (or a service not asked, and why).
struct PushResult {
    SubmitService service = SubmitService::Baidu;
    std::string host;                  // the addresses' host
    std::size_t asked = 0;             // addresses in the request
    bool sent = false;                 // a request went out
    bool accepted = false;             // the service took it
    std::vector<std::string> taken;    // the addresses it took
    int status = 0;                    // the HTTP status; 0 when none came
    std::optional<long> remain;        // Baidu's quota left today
    std::string text;                  // for the user, in Chinese, secrets masked
};

// Where a submission stands, for a progress bar.
struct SubmitProgress {
    std::size_t done = 0;  // requests made
    std::size_t total = 0; // requests planned
    std::string doing;
};

struct SubmitOptions {
    SiteCredentials credentials;   // an empty secret leaves its service out
    // Baidu's quota left today as last answered; at most this many are pushed.
    std::optional<long> baiduRemain;
    std::string baiduAddress = std::string(kBaiduPushAddress);
    std::string indexNowAddress = std::string(kIndexNowAddress);
    int timeoutMs = 60000;         // one request
    std::function<void(const SubmitProgress&)> progress;
};

// Submits urls (the site's, http or https) to each service a secret is given for: Baidu in
// pushes of at most 2000 per host, within the quota; IndexNow per host once its key file
// (https://HOST/KEY.txt) is served with the key as its content, in POSTs of at most 10,000.
// Never raises for what the network or the services do; every text is masked.
std::vector<PushResult> submitUrls(const std::vector<std::string>& urls, const SubmitOptions& options);

} // namespace kaldrani::webmaster
