#include "core/webmaster/Submission.h"

#include "core/fetch/FailureReason.h"
#include "core/net/HttpClient.h"
#include "core/net/HttpResponseHead.h"
#include "core/net/StopSignal.h"
#include "core/text/Encoding.h"
#include "core/webmaster/WebAddress.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace kaldrani::webmaster {

namespace {

constexpr std::size_t kMaxShownMessage = 200;

// What the server said, as far as it is fit to show: valid UTF-8, one line, bounded.
std::string shownText(std::string_view text)
{
    std::string out = text::sanitizeUtf8(text.substr(0, kMaxShownMessage));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

struct Answer {
    int status = 0;
    std::string body;
};

// One request; raises what the fetch raises, but a status that is not a success is an answer.
Answer exchange(const std::string& url, const std::optional<net::THttpClient::PostBody>& post, int timeoutMs)
{
    net::THttpClient client;
    client.UserAgent = "Mozilla/5.0 (compatible; Kaldrani submit)";
    client.HandleRedirects = !post;
    client.RedirectMaximum = 5;
    client.ReadTimeout = std::min(timeoutMs, 30000);
    client.ConnectTimeout = 10000;
    client.FetchTimeout = timeoutMs;
    client.MaxBodyBytes = 1u << 20;
    client.Accept = post ? "application/json, */*" : "text/plain, */*";
    client.AllowCookies = false;
    client.Post = post;
    Answer answer;
    try {
        answer.body = client.FetchPage(url);
        answer.status = net::parseStatusCode(client.lastStatusLine());
    } catch (const net::HttpStatusError& e) {
        answer.status = e.code();
        answer.body = e.body();
    }
    return answer;
}

std::vector<std::string> stringsOf(const nlohmann::json& value)
{
    std::vector<std::string> out;
    if (value.is_array())
        for (const auto& item : value)
            if (item.is_string() && out.size() < 10000)
                out.push_back(item.get<std::string>());
    return out;
}

// The addresses grouped by where they go: scheme and host, in first-seen order.
std::vector<std::pair<WebUrl, std::vector<std::string>>> byOrigin(const std::vector<std::string>& urls)
{
    std::vector<std::pair<WebUrl, std::vector<std::string>>> groups;
    for (const std::string& u : urls) {
        const std::optional<WebUrl> url = parseWebUrl(u);
        if (!url)
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.first.scheme == url->scheme && g.first.host == url->host && g.first.port == url->port;
        });
        if (it == groups.end()) {
            groups.emplace_back(*url, std::vector<std::string>{});
            it = groups.end() - 1;
        }
        it->second.push_back(url->text());
    }
    return groups;
}

std::string hostWithPort(const WebUrl& url)
{
    return url.host + (url.port.empty() ? "" : ":" + url.port);
}

// Whether origin serves key as KEY.txt; the failure text for the user when not.
std::optional<std::string> keyFileProblem(const WebUrl& origin, const std::string& key, int timeoutMs)
{
    const std::string shown = origin.origin() + "<密钥>.txt";
    try {
        const Answer answer = exchange(origin.origin() + key + ".txt", std::nullopt, timeoutMs);
        if (answer.status != 200)
            return "密钥文件 " + shown + " 无法读取（HTTP " + std::to_string(answer.status) + "）";
        std::string_view content = answer.body;
        if (content.starts_with("\xEF\xBB\xBF"))
            return "密钥文件 " + shown + " 以字节顺序标记开头，内容须只有密钥";
        while (!content.empty() && (content.back() == '\n' || content.back() == '\r' || content.back() == ' '))
            content.remove_suffix(1);
        if (content != key)
            return "密钥文件 " + shown + " 的内容不是该密钥";
        return std::nullopt;
    } catch (...) {
        return "密钥文件 " + shown + " 无法读取（" + fetch::failureReason(std::current_exception(), timeoutMs) + "）";
    }
}

} // namespace

std::string serviceName(SubmitService service)
{
    return service == SubmitService::Baidu ? "baidu" : "indexnow";
}

BaiduAnswer readBaiduAnswer(int status, std::string_view body)
{
    BaiduAnswer answer;
    answer.status = status;
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) {
        answer.readable = false;
        return answer;
    }
    const auto number = [&json](const char* key) -> std::optional<long> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<long>();
    };
    if (json.contains("error") || json.contains("message")) {
        answer.error = number("error").value_or(status);
        if (const auto it = json.find("message"); it != json.end() && it->is_string())
            answer.message = it->get<std::string>();
        return answer;
    }
    const std::optional<long> success = number("success");
    if (status != 200 || !success) {
        answer.readable = false;
        return answer;
    }
    answer.ok = true;
    answer.success = *success;
    answer.remain = number("remain");
    if (const auto it = json.find("not_same_site"); it != json.end())
        answer.notSameSite = stringsOf(*it);
    if (const auto it = json.find("not_valid"); it != json.end())
        answer.notValid = stringsOf(*it);
    return answer;
}

std::string baiduAnswerText(const BaiduAnswer& answer)
{
    if (!answer.readable)
        return "百度的回答无法识别（HTTP " + std::to_string(answer.status) + "）";
    if (answer.ok) {
        std::string out = "成功推送 " + std::to_string(answer.success) + " 条";
        if (answer.remain)
            out += "，今日剩余 " + std::to_string(*answer.remain) + " 条";
        if (!answer.notSameSite.empty())
            out += "，" + std::to_string(answer.notSameSite.size()) + " 条不是本站链接";
        if (!answer.notValid.empty())
            out += "，" + std::to_string(answer.notValid.size()) + " 条链接不合法";
        return out;
    }
    // The messages copies of Baidu's push documentation list (README: sources), each
    // with its meaning; any other is shown as it came.
    static const std::map<std::string, std::string> kMeanings = {
        {"site error", "站点未在百度搜索资源平台验证，或 site 参数与验证的站点不符"},
        {"empty content", "推送内容为空"},
        {"only 2000 urls are allowed once", "每次最多推送 2000 条链接"},
        {"over quota", "超过今日推送配额"},
        {"token is not valid", "准入密钥（token）无效"},
    };
    const auto it = kMeanings.find(answer.message);
    const std::string meaning = it != kMeanings.end() ? it->second : "百度返回错误";
    return meaning + "（" + std::to_string(answer.error) + (answer.message.empty() ? "" : " " + shownText(answer.message)) + "）";
}

std::string indexNowAnswerText(int status)
{
    switch (status) {
    case 200: return "已提交（HTTP 200）";
    case 202: return "已收到，密钥待验证（HTTP 202）";
    case 400: return "请求格式无效（HTTP 400）";
    case 403: return "密钥无效：找不到密钥文件，或文件内容不是该密钥（HTTP 403）";
    case 422: return "链接不属于该主机，或密钥不符合协议格式（HTTP 422）";
    case 429: return "请求过于频繁，可能被视为垃圾提交，请稍后再试（HTTP 429）";
    default:
        return status >= 500 ? "IndexNow 服务器出错，请稍后再试（HTTP " + std::to_string(status) + "）"
                             : "IndexNow 未接受（HTTP " + std::to_string(status) + "）";
    }
}

bool validIndexNowKey(std::string_view key)
{
    return key.size() >= 8 && key.size() <= 128 && std::all_of(key.begin(), key.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
           });
}

std::string indexNowBody(const std::string& host, const std::string& key, const std::string& keyLocation,
                         const std::vector<std::string>& urls)
{
    const nlohmann::json body = {{"host", host}, {"key", key}, {"keyLocation", keyLocation}, {"urlList", urls}};
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string baiduPushUrl(std::string_view address, const std::string& site, const std::string& token)
{
    return std::string(address) + "?site=" + percentEncode(site) + "&token=" + percentEncode(token);
}

std::vector<PushResult> submitUrls(const std::vector<std::string>& urls, const SubmitOptions& options)
{
    std::vector<PushResult> results;
    const auto groups = byOrigin(urls);
    const SiteCredentials& secrets = options.credentials;
    SubmitProgress progress;
    for (const auto& [origin, list] : groups) {
        if (!secrets.baiduToken.empty())
            progress.total += (list.size() + kBaiduUrlsPerPush - 1) / kBaiduUrlsPerPush;
        if (!secrets.indexNowKey.empty())
            progress.total += 1 + (list.size() + kIndexNowUrlsPerPost - 1) / kIndexNowUrlsPerPost;
    }
    const auto step = [&](const std::string& doing) {
        progress.doing = doing;
        if (options.progress)
            options.progress(progress);
    };
    const auto finish = [&](PushResult result) {
        result.text = maskSecrets(result.text, secrets);
        results.push_back(std::move(result));
    };

    std::optional<long> remain = options.baiduRemain;
    for (const auto& [origin, list] : groups) {
        if (secrets.baiduToken.empty() || net::stopRequested())
            break;
        // The site as the platform names it: "www.example.com", or with https:// for an https site.
        const std::string site = origin.scheme == "https" ? "https://" + hostWithPort(origin) : hostWithPort(origin);
        for (std::size_t at = 0; at < list.size() && !net::stopRequested();) {
            PushResult result;
            result.service = SubmitService::Baidu;
            result.host = hostWithPort(origin);
            if (remain && *remain <= 0) {
                result.asked = list.size() - at;
                result.text = "今日推送配额已用完（剩余 0 条），" + std::to_string(result.asked) + " 条未推送";
                finish(std::move(result));
                break;
            }
            std::size_t count = std::min(kBaiduUrlsPerPush, list.size() - at);
            if (remain)
                count = std::min<std::size_t>(count, static_cast<std::size_t>(*remain));
            const std::vector<std::string> batch(list.begin() + static_cast<std::ptrdiff_t>(at),
                                                 list.begin() + static_cast<std::ptrdiff_t>(at + count));
            at += count;
            result.asked = batch.size();
            std::string body;
            for (const std::string& u : batch)
                body += u + "\n";
            step("百度普通收录：" + result.host);
            try {
                const Answer answer = exchange(baiduPushUrl(options.baiduAddress, site, secrets.baiduToken),
                                               net::THttpClient::PostBody{"text/plain", body}, options.timeoutMs);
                result.sent = true;
                result.status = answer.status;
                const BaiduAnswer read = readBaiduAnswer(answer.status, answer.body);
                result.text = baiduAnswerText(read);
                result.accepted = read.ok;
                result.remain = read.remain;
                if (read.ok && read.success > 0)
                    for (const std::string& u : batch)
                        if (std::find(read.notSameSite.begin(), read.notSameSite.end(), u) == read.notSameSite.end()
                            && std::find(read.notValid.begin(), read.notValid.end(), u) == read.notValid.end())
                            result.taken.push_back(u);
                if (result.remain)
                    remain = result.remain;
            } catch (...) {
                result.text = "推送失败：" + fetch::failureReason(std::current_exception(), options.timeoutMs);
            }
            ++progress.done;
            const bool goOn = result.accepted;
            finish(std::move(result));
            if (!goOn)
                break;
        }
    }

    for (const auto& [origin, list] : groups) {
        if (secrets.indexNowKey.empty() || net::stopRequested())
            break;
        PushResult check;
            check.service = SubmitService::IndexNow;
            check.host = hostWithPort(origin);
        check.asked = list.size();
        if (!validIndexNowKey(secrets.indexNowKey)) {
            check.text = "IndexNow 密钥须为 8 到 128 个字母、数字或 -";
            finish(std::move(check));
            break;
        }
        step("IndexNow 密钥文件：" + check.host);
        const std::optional<std::string> problem = keyFileProblem(origin, secrets.indexNowKey, options.timeoutMs);
        ++progress.done;
        if (problem) {
            check.text = *problem + "，" + std::to_string(list.size()) + " 条未提交";
            finish(std::move(check));
            continue;
        }
        const std::string keyLocation = origin.origin() + secrets.indexNowKey + ".txt";
        for (std::size_t at = 0; at < list.size() && !net::stopRequested(); at += kIndexNowUrlsPerPost) {
            const std::vector<std::string> batch(
                list.begin() + static_cast<std::ptrdiff_t>(at),
                list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), at + kIndexNowUrlsPerPost)));
            PushResult result;
            result.service = SubmitService::IndexNow;
            result.host = hostWithPort(origin);
            result.asked = batch.size();
            step("IndexNow：" + result.host);
            try {
                const Answer answer = exchange(
                    options.indexNowAddress,
                    net::THttpClient::PostBody{"application/json; charset=utf-8",
                                               indexNowBody(hostWithPort(origin), secrets.indexNowKey, keyLocation, batch)},
                    options.timeoutMs);
                result.sent = true;
                result.status = answer.status;
                result.accepted = answer.status == 200 || answer.status == 202;
                result.text = indexNowAnswerText(answer.status);
                if (result.accepted)
                    result.taken = batch;
            } catch (...) {
                result.text = "提交失败：" + fetch::failureReason(std::current_exception(), options.timeoutMs);
            }
            ++progress.done;
            const bool goOn = result.accepted;
            finish(std::move(result));
            if (!goOn)
                break;
        }
    }
    return results;
}

} // namespace kaldrani::webmaster
