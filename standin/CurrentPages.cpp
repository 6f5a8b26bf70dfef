#include "CurrentPages.h"

#include "KeywordPages.h"
#include "LookupPages.h"
#include "OverviewPages.h"
#include "StandinServer.h"
#include "core/text/Ascii.h"
#include "core/text/Encoding.h"

#include <zlib.h>

#include <charconv>
#include <stdexcept>

// Written from the facts gathered about each service in December 2026 (the wordings, the
// class names, the link wrapping), not from any site's page.
namespace kaldrani::standin {

namespace {

// Only a client that presents itself as a browser gets results, as with the real engines.
bool looksLikeBrowser(const Request& r)
{
    return r.header("User-Agent").value_or("").starts_with("Mozilla/5.0");
}

bool acceptsGzip(const Request& r)
{
    return text::asciiLower(r.header("Accept-Encoding").value_or("")).find("gzip") != std::string::npos;
}

// A UTF-8 answer, gzip-coded when the request accepts it.
Response answer(const Request& r, std::string body, std::string_view mediaType = "text/html")
{
    Response response = utf8Page(body, mediaType);
    if (acceptsGzip(r)) {
        response.body = gzipped(response.body);
        response.headers.emplace_back("Content-Encoding", "gzip");
    }
    return response;
}

Response redirect(const std::string& location)
{
    Response response;
    response.status = 302;
    response.reason = "Found";
    response.headers = {{"Location", location}};
    return response;
}

std::string head(std::string_view title)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n<title>" + std::string(title)
           + "</title></head>\n<body>\n";
}

std::optional<std::string> after(const std::optional<std::string>& term, std::string_view op)
{
    if (term && term->starts_with(op))
        return term->substr(op.size());
    return std::nullopt;
}

// The page a page value asks for (value = (page - 1) * factor + offset); 1 for nonsense.
long long pageOf(const std::optional<std::string>& value, int factor, int offset)
{
    long long v = 0;
    if (!value)
        return 1;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), v);
    if (ec != std::errc() || end != value->data() + value->size() || v < offset)
        return 1;
    return (v - offset) / factor + 1;
}

std::string base64Url(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 0x3F];
        }
    }
    if (count > 0)
        out += kAlphabet[(bits << (6 - count)) & 0x3F];
    return out;
}

// How a request varies the page, by the site of a site: query or the keyword: a name that
// starts with "nocount" gets results without a count, "nothing" the engine's page without
// results, "restyled" a page of a structure no profile knows; the keyword "one last step" gets
// Bing's challenge page.
enum class Variant { Normal, NoCount, Nothing, Restyled, Challenge };

Variant variantOf(std::string_view term)
{
    const std::string lower = text::asciiLower(term);
    if (lower.starts_with("nocount"))
        return Variant::NoCount;
    if (lower.starts_with("nothing"))
        return Variant::Nothing;
    if (lower.starts_with("restyled"))
        return Variant::Restyled;
    if (lower == "one last step")
        return Variant::Challenge;
    return Variant::Normal;
}

// A page as a redesign might leave it: results, but in no structure a profile reads.
std::string restyledPage(std::string_view title, std::string_view domain)
{
    return head(title) + "<main class=\"serp-v2\"><section class=\"card\"><a href=\"https://" + std::string(domain)
           + "/\">" + std::string(domain) + "</a></section>\n<section class=\"card\"><a href=\"https://www.zhanwang10.cn/\">"
             "zhanwang10.cn</a></section></main>\n</body></html>\n";
}

// The site as a result of a site: query lists it.
std::string siteResultDomain(std::string_view site)
{
    const std::string lower = text::asciiLower(site);
    return lower.starts_with("www.") ? lower : "www." + lower;
}

// Baidu (written from the structure of 2022-2026 pages, not from any page): the right column
// #content_right, Baidu's own result-op modules carrying mu, comes before the main column
// #content_left in the bytes; the main column numbers its entries itself (id 11-20 on page
// 2), its own modules among them, between advertisements that carry data-tuiguang.
std::string baiduResults(StandinServer& server, const std::string& wd, long long page)
{
    std::string html = "<div id=\"content_right\"><div class=\"result-op xpath-log new-pmd\" srcid=\"21102\" id=\"1\" "
                       "tpl=\"right_recommends_merge\" mu=\"https://www.example.com/\"><h3>相关网站</h3></div>\n"
                       "<div class=\"result-op xpath-log new-pmd\" srcid=\"20811\" id=\"2\" tpl=\"right_toplist1\" "
                       "mu=\"https://kaldrani-demo.cn/\"><h3>热搜</h3></div></div>\n<div id=\"content_left\">\n";
    const auto advertisement = [](int id) {
        return "<div class=\"result c-container new-pmd\" id=\"" + std::to_string(id)
               + "\" data-tuiguang=\"ad" + std::to_string(id) + "\" mu=\"https://www.example.com/\"><h3><a href=\""
                 "https://www.baidu.com/baidu.php?url=ad\">推广 example.com</a></h3><span class=\"ec-tuiguang\">广告</span></div>\n";
    };
    html += advertisement(3001);
    for (int i = 0; i < kKeywordResultsPerPage; ++i) {
        const int position = static_cast<int>((page - 1) * kKeywordResultsPerPage) + i + 1;
        const std::string address = "https://" + keywordResultDomain(SearchEngine::Baidu, wd, position, server.day()) + "/";
        const std::string mu = "mu=\"" + address + "\"";
        // One entry a page is Baidu's own module, numbered like the results.
        const std::string cls = i == 4 ? "class=\"result-op c-container new-pmd\"" : "class=\"result c-container xpath-log new-pmd\"";
        // Attribute order differs between result templates.
        html += "<div " + (i % 2 == 0 ? cls + " id=\"" + std::to_string(position) + "\" srcid=\"1599\" " + mu
                                      : mu + " srcid=\"1599\" " + cls + " id=\"" + std::to_string(position) + "\"")
                + " tpl=\"se_com_default\"><h3 class=\"c-title t\"><a href=\"http://www.baidu.com/link?url=r"
                + std::to_string(position) + "x\">" + htmlEscape(wd) + " 的结果</a></h3></div>\n";
        if (i == 2)
            html += advertisement(3002);
    }
    return html + "</div>\n";
}

Response baidu(StandinServer& server, const Request& r)
{
    if (!looksLikeBrowser(r))
        return redirect("https://wappass.baidu.com/static/captcha/tuxing.html?&logid=1&ak=demo&backurl="
                        + std::string("https%3A%2F%2Fwww.baidu.com%2Fs"));
    const std::string wd = text::sanitizeUtf8(r.param("wd").value_or(""));
    const std::string title = htmlEscape(wd) + "_百度搜索";
    const auto site = after(r.param("wd"), "site:");
    const Variant variant = variantOf(site ? *site : wd);
    if (variant == Variant::Restyled)
        return answer(r, restyledPage(title, site ? siteResultDomain(*site) : "www.example.com"));
    const std::string nothing = "<div id=\"content_left\"><div class=\"nors\"><p>抱歉没有找到与“" + htmlEscape(wd)
                                + "”相关的网页。</p></div></div>\n";
    std::string html = head(title) + "<div id=\"wrapper\"><div id=\"container\">\n";
    if (variant == Variant::Nothing || (!site && !r.param("pn"))) {
        html += nothing;
    } else if (site) {
        const std::string n = withGroupingCommas(overviewFigures(*site, server.day()).indexed[0]);
        if (variant == Variant::NoCount) {
            html += "<div class=\"head_nums_cont_outer\"><span class=\"hint_Q3kT9\">百度为您找到以下结果</span></div>\n";
        } else {
            switch (baiduWording(*site)) {
            case 0: html += "<span class=\"nums_text\">百度为您找到相关结果约" + n + "个</span>\n"; break;
            case 1: html += "<span class=\"hint_PIwZX c_font_2AD7M\">找到相关结果数约" + n + "个</span>\n"; break;
            default:
                html += "<div class=\"c-border op_site_domain\"><p>该网站共有 <b style=\"color:#333\">" + n
                        + "</b> 个网页被百度收录</p></div>\n";
            }
        }
        html += "<div id=\"content_left\"><div class=\"result c-container new-pmd\" id=\"1\" mu=\"https://"
                + siteResultDomain(*site) + "/\"><h3>" + htmlEscape(*site) + "</h3></div></div>\n";
    } else {
        const long long page = pageOf(r.param("pn"), 10, 0);
        html += wd.empty() || page > kKeywordResultPages ? nothing : baiduResults(server, wd, page);
    }
    return answer(r, html + "</div></div>\n</body></html>\n");
}

// One Sogou result block at position of its page's block index i, in the markup of 2023
// and later (newer: no <cite>, the address in .citeurl and often a data-url) or of about
// 2021 (older: most in <cite>, some in .citeurl, one block, an image result, in neither).
std::string sogouBlock(const std::string& domain, const std::string& query, int position, int i, bool newer, bool withoutAddress)
{
    const std::string link = "<h3 class=\"vr-title\"><a href=\"/link?url=hedJjaC291N" + std::to_string(position) + "\">"
                             + htmlEscape(query) + "</a></h3>";
    const std::string path = "/a/" + std::to_string(position) + ".html";
    if (withoutAddress)
        return "<div class=\"vrwrap\">" + link + "<div class=\"str_div\"><a href=\"/link?url=p" + std::to_string(position)
               + "\"><img alt=\"\" src=\"/img/" + std::to_string(position) + ".jpg\"></a></div></div>\n";
    if (!newer && i % 3 != 1)
        return std::string(i % 2 == 0 ? "<div class=\"vrwrap\">" : "<div class=\"rb\">") + link + "<div class=\"fb\"><cite id=\"cacheresult_info_"
               + std::to_string(i) + "\">\n    " + domain + path + "&nbsp;-&nbsp;2021-11-8</cite></div></div>\n";
    const std::string dataUrl = newer && i % 3 != 2 ? " data-url=\"https://" + domain + path + "\"" : "";
    const std::string cite = i % 4 == 3 ? "<span>站长之家</span><i>-</i><span>" + domain + " </span>"
                                        : "<span>站点 - " + domain + "/a...</span>";
    return std::string(i % 2 == 0 ? "<div class=\"vrwrap\">" : "<div class=\"rb\">") + link + "<div class=\"fz-mid space-txt\""
           + dataUrl + ">摘要</div><div class=\"citeurl\">" + cite + "<span class=\"cite-date\">- 2026-12-1</span></div></div>\n";
}

// Sogou: num-tips counts; results as .vrwrap / .rb blocks in #main after the advertisements of
// .sponsored, a box of related searches among them; odd pages in the newer markup, even
// pages in the older.
Response sogou(StandinServer& server, const Request& r)
{
    if (!looksLikeBrowser(r))
        return redirect("/antispider/?from=%2Fweb");
    const std::string query = text::sanitizeUtf8(r.param("query").value_or(""));
    const std::string title = htmlEscape(query) + " - 搜狗搜索";
    const auto site = after(r.param("query"), "site:");
    const Variant variant = variantOf(site ? *site : query);
    if (variant == Variant::Restyled)
        return answer(r, restyledPage(title, site ? siteResultDomain(*site) : "www.example.com"));
    std::string html = head(title) + "<div id=\"wrapper\" class=\"wrapper\"><div id=\"main\" class=\"main\">\n";
    // No statement of no results is known for Sogou: its empty page shows only suggestions.
    const std::string nothing = "<div class=\"search-info\"></div><div class=\"suggestion\"><p>建议您：</p></div>\n";
    if (variant == Variant::Nothing || (!site && !r.param("page"))) {
        html += nothing;
    } else if (site) {
        if (variant != Variant::NoCount)
            html += "<div class=\"search-info\"><p class=\"num-tips\">搜狗已为您找到约"
                    + withGroupingCommas(overviewFigures(*site, server.day()).indexed[3]) + "条相关结果</p></div>\n";
        html += sogouBlock(siteResultDomain(*site), *site, 1, 0, true, false);
    } else {
        const long long page = pageOf(r.param("page"), 1, 1);
        if (query.empty() || page > kKeywordResultPages) {
            html += nothing;
        } else {
            html += "<div id=\"promotion_adv_container\" class=\"sponsored\"><div class=\"biz_rb\" id=\"ad_leftresult_0\">"
                    "<h3><a href=\"/bill?ad=1\">推广</a></h3><div class=\"citeurl\"><span>www.example.com</span></div>"
                    "<cite>example.com 广告</cite></div></div>\n";
            const bool newer = page % 2 == 1;
            bool bare = newer;
            for (int i = 0; i < kKeywordResultsPerPage; ++i) {
                const int position = static_cast<int>((page - 1) * kKeywordResultsPerPage) + i + 1;
                const std::string domain = keywordResultDomain(SearchEngine::Sogou, query, position, server.day());
                // The first made-up site of an older page is an image result that shows no
                // address at all: the listed sites stay where keywordRank puts them.
                const bool withoutAddress = !bare && !keywordListsSiteAt(SearchEngine::Sogou, query, position, server.day());
                bare = bare || withoutAddress;
                html += sogouBlock(domain, query, position, i, newer, withoutAddress);
                if (i == 2)
                    html += "<div class=\"vrwrap middle-better-hintBox\"><div class=\"vrTitle\"><span>大家还在搜</span></div>"
                            "<div class=\"hint-mid\"><a href=\"?query=example.com\">example.com 官网</a></div></div>\n";
            }
        }
    }
    return answer(r, html + "</div></div>\n</body></html>\n");
}

// Bing's challenge page: a div.captcha ("One last step") and a Cloudflare Turnstile widget.
std::string bingChallenge(std::string_view title)
{
    return head(title) + "<div class=\"captcha\"><div class=\"captcha_header\">One last step</div>"
                         "<div class=\"captcha_text\">Please solve the challenge below to continue</div>"
                         "<div id=\"turnstile-widget\"></div></div>\n"
                         "<script src=\"https://challenges.cloudflare.com/turnstile/v0/api.js\" async defer></script>\n"
                         "</body></html>\n";
}

// Bing: sb_count in Chinese or English; results as li.b_algo of ol#b_results with wrapped
// links, an advertisement before them and an answer box between them; li.b_no when there
// are none.
Response bing(StandinServer& server, const Request& r)
{
    const std::string q = text::sanitizeUtf8(r.param("q").value_or(""));
    const std::string title = htmlEscape(q) + " - 搜索";
    const auto site = after(r.param("q"), "site:");
    const Variant variant = variantOf(site ? *site : q);
    if (!looksLikeBrowser(r) || variant == Variant::Challenge)
        return answer(r, bingChallenge(title));
    if (variant == Variant::Restyled)
        return answer(r, restyledPage(title, site ? siteResultDomain(*site) : "www.example.com"));
    const std::string nothing = "<li class=\"b_no\"><h1>没有与此相关的结果: <strong>" + htmlEscape(q) + "</strong></h1></li>\n";
    std::string html = head(title);
    std::string results;
    if (variant == Variant::Nothing || (!site && !r.param("first"))) {
        results = nothing;
    } else if (site) {
        const std::string n = withGroupingCommas(overviewFigures(*site, server.day()).indexed[6]);
        if (variant != Variant::NoCount)
            html += fnv1a("bingwording", *site) % 2 == 0
                        ? "<div id=\"b_tween\"><span class=\"sb_count\">约 " + n + " 个结果</span></div>\n"
                        : "<div id=\"b_tween\"><span class=\"sb_count\" data-bm=\"2\">About " + n + " results</span></div>\n";
        results = "<li class=\"b_algo\"><h2><a href=\"https://" + siteResultDomain(*site) + "/\">" + htmlEscape(*site)
                  + "</a></h2></li>\n";
    } else {
        const long long page = pageOf(r.param("first"), 10, 1);
        if (q.empty() || page > kKeywordResultPages) {
            results = nothing;
        } else {
            results = "<li class=\"b_ad b_adTop\"><ul><li><h2><a href=\"https://www.bing.com/aclk?ld=ad\">example.com 广告</a>"
                      "</h2><cite>https://www.example.com</cite></li></ul></li>\n";
            for (int i = 0; i < kKeywordResultsPerPage; ++i) {
                const int position = static_cast<int>((page - 1) * kKeywordResultsPerPage) + i + 1;
                const std::string address = "https://" + keywordResultDomain(SearchEngine::Bing, q, position, server.day()) + "/";
                results += std::string("<li ") + (i % 2 == 0 ? "class=\"b_algo\" data-id=\"\"" : "data-tag=\"\" class=\"b_algo\"")
                           + "><div class=\"b_tpcn\"></div><h2><a target=\"_blank\" href=\"https://www.bing.com/ck/a?!&amp;&amp;p=ab"
                           + std::to_string(position) + "&amp;ptn=3&amp;u=a1" + base64Url(address) + "&amp;ntb=1\">" + htmlEscape(q)
                           + "</a></h2></li>\n";
                if (i == 1)
                    results += "<li class=\"b_ans b_top\"><div class=\"b_rich\"><h2><a href=\"https://www.example.com/\">"
                               "example.com</a></h2></div></li>\n";
            }
        }
    }
    return answer(r, html + "<ol id=\"b_results\">\n" + results + "</ol>\n</body></html>\n");
}

Response tranco(const Request& r)
{
    const std::string prefix = "/api/ranks/domain/";
    const std::string domain = r.path.substr(prefix.size());
    std::string json = "{\"domain\": \"" + htmlEscape(domain) + "\", \"ranks\": [";
    if (const auto rank = trancoRank(domain)) {
        // Not in date order: the newest is the one that counts.
        json += "{\"date\": \"2026-12-09\", \"rank\": " + std::to_string(*rank + 7) + "}, ";
        json += "{\"date\": \"2026-12-10\", \"rank\": " + std::to_string(*rank) + "}, ";
        json += "{\"date\": \"2026-12-08\", \"rank\": " + std::to_string(*rank + 12) + "}";
    }
    return answer(r, json + "]}", "application/json");
}

} // namespace

std::string gzipped(std::string_view bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip does not start");
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip did not finish");
    return out;
}

std::optional<std::int64_t> trancoRank(std::string_view domain)
{
    const std::string name = text::asciiLower(domain);
    if (name.starts_with("unranked") || (fnv1a("tranco", name) % 5 == 0 && name != "example.com"))
        return std::nullopt;
    return 1 + static_cast<std::int64_t>(fnv1a("trancorank", name) % 999999);
}

int baiduWording(std::string_view domain)
{
    return static_cast<int>(fnv1a("baiduwording", domain) % 3);
}

void addCurrentRoutes(StandinServer& server)
{
    // Result pages and count pages share their addresses, as before.
    server.addRoute("www.baidu.com", "/s", [&server](const Request& r) { return baidu(server, r); });
    server.addRoute("wappass.baidu.com", "/static/captcha/tuxing.html", [](const Request& r) {
        return answer(r, head("百度安全验证") + "<p>网络不给力，请稍后重试</p><p>请输入验证码</p>\n</body></html>\n");
    });
    server.addRoute("www.sogou.com", "/web", [&server](const Request& r) { return sogou(server, r); });
    server.addRoute("www.sogou.com", "/antispider/", [](const Request& r) {
        return answer(r, head("搜狗搜索验证") + "<p>您的访问过于频繁，请输入验证码后继续</p>\n</body></html>\n");
    });
    server.addRoute("cn.bing.com", "/search", [&server](const Request& r) { return bing(server, r); });
    server.addRoute("tranco-list.eu", "/api/ranks/domain/*", [](const Request& r) { return tranco(r); });
    server.addRoute("api.ipify.org", "/", [](const Request& r) { return answer(r, std::string(kStandinOwnAddress), "text/plain"); });
}

} // namespace kaldrani::standin
