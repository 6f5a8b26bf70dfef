#include "WebmasterPages.h"

#include "CurrentPages.h"
#include "StandinServer.h"
#include "core/text/Ascii.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kaldrani::standin {

namespace {

// Our own pages, in the shape of a small Chinese site's: a friend-link block in the footer.
std::string sitePage(std::string_view title, std::string_view head, std::string_view body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(title) + "</title>"
           + std::string(head) + "</head><body><div class=\"content\"><h1>" + std::string(title)
           + "</h1><p>网站建设、优化与运营的经验分享。</p></div><div class=\"friend-links\"><h3>友情链接</h3>"
           + std::string(body) + "</div></body></html>";
}

Response html(std::string page, HeaderList extra = {})
{
    Response r = utf8Page(page);
    for (auto& h : extra)
        r.headers.push_back(std::move(h));
    return r;
}

Response status(int code, std::string reason, HeaderList headers = {}, std::string body = {})
{
    Response r;
    r.status = code;
    r.reason = std::move(reason);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

Response json(int code, const nlohmann::json& value)
{
    Response r = utf8Page(value.dump(), "application/json");
    r.status = code;
    r.reason = code == 200 ? "OK" : code == 400 ? "Bad Request" : code == 401 ? "Unauthorized" : "Error";
    return r;
}

std::string xml(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + std::string(body);
}

std::string urlset(const std::vector<std::string>& locs)
{
    std::string out = "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
    for (const std::string& loc : locs)
        out += "  <url><loc>" + loc + "</loc><lastmod>2026-12-01</lastmod></url>\n";
    return xml(out + "</urlset>\n");
}

// What the push stand-ins remember while they run.
struct PushState {
    std::mutex mutex;
    std::map<std::string, long> baiduRemain;  // site -> quota left today
    std::set<std::string> indexNowKeysSeen;   // host + key validated before
};

long dailyQuota(const std::string& site)
{
    return site.find(kSmallQuotaSite) != std::string::npos ? 3 : 100;
}

bool siteKnown(const std::string& site)
{
    for (const std::string_view known : {kDemoSite, kSmallQuotaSite})
        for (const std::string prefix : {"", "https://", "www.", "https://www."})
            if (site == prefix + std::string(known))
                return true;
    return false;
}

std::string hostOfSite(std::string site)
{
    for (const char* prefix : {"https://", "http://"})
        if (site.starts_with(prefix))
            site.erase(0, std::string_view(prefix).size());
    return site;
}

// Baidu 普通收录: POST text/plain, one URL a line, to /urls?site=...&token=...
Response baiduPush(PushState& state, const Request& request)
{
    if (request.method != "POST")
        return json(405, {{"error", 405}, {"message", "method not allowed"}});
    const std::string site = request.param("site").value_or("");
    const std::string token = request.param("token").value_or("");
    if (token != kDemoBaiduToken)
        return json(401, {{"error", 401}, {"message", "token is not valid"}});
    if (!siteKnown(site))
        return json(400, {{"error", 400}, {"message", "site error"}});
    const std::string type = text::asciiLower(request.header("Content-Type").value_or(""));
    if (!type.starts_with("text/plain"))
        return json(400, {{"error", 400}, {"message", "empty content"}});
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < request.body.size();) {
        const std::size_t end = request.body.find('\n', start);
        std::string line(text::trimView(std::string_view(request.body).substr(start, end - start)));
        if (!line.empty())
            lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (lines.empty())
        return json(400, {{"error", 400}, {"message", "empty content"}});
    if (lines.size() > 2000)
        return json(400, {{"error", 400}, {"message", "only 2000 urls are allowed once"}});
    const std::string host = hostOfSite(site);
    nlohmann::json notSameSite = nlohmann::json::array();
    nlohmann::json notValid = nlohmann::json::array();
    long success = 0;
    for (const std::string& line : lines) {
        if (!line.starts_with("http://") && !line.starts_with("https://"))
            notValid.push_back(line);
        else if (line.find("://" + host + "/") == std::string::npos)
            notSameSite.push_back(line);
        else
            ++success;
    }
    std::lock_guard lock(state.mutex);
    auto [it, fresh] = state.baiduRemain.try_emplace(host, dailyQuota(host));
    if (success > it->second)
        return json(400, {{"error", 400}, {"message", "over quota"}});
    it->second -= success;
    return json(200, {{"remain", it->second}, {"success", success}, {"not_same_site", notSameSite}, {"not_valid", notValid}});
}

bool validKey(const std::string& key)
{
    if (key.size() < 8 || key.size() > 128)
        return false;
    for (const char c : key)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// IndexNow: POST application/json {host, key, keyLocation, urlList}; the key file is read
// where keyLocation says, on the host.
Response indexNow(StandinServer& server, PushState& state, const Request& request)
{
    const auto answer = [](int code, const char* reason) { return status(code, reason); };
    if (request.method != "POST")
        return answer(405, "Method Not Allowed");
    if (!text::asciiLower(request.header("Content-Type").value_or("")).starts_with("application/json"))
        return answer(400, "Bad Request");
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("host") || !body["host"].is_string() || !body.contains("key")
        || !body["key"].is_string() || !body.contains("urlList") || !body["urlList"].is_array() || body["urlList"].empty()
        || body["urlList"].size() > 10000)
        return answer(400, "Bad Request");
    const std::string host = body["host"].get<std::string>();
    const std::string key = body["key"].get<std::string>();
    if (!validKey(key))
        return answer(422, "Unprocessable Entity");
    for (const auto& url : body["urlList"])
        if (!url.is_string() || (url.get<std::string>().find("://" + host + "/") == std::string::npos))
            return answer(422, "Unprocessable Entity");
    if (host == kBusySite)
        return answer(429, "Too Many Requests");
    std::string location = body.value("keyLocation", "https://" + host + "/" + key + ".txt");
    const std::string origin = "https://" + host + "/";
    const std::string plainOrigin = "http://" + host + "/";
    std::string path;
    if (location.starts_with(origin))
        path = location.substr(origin.size() - 1);
    else if (location.starts_with(plainOrigin))
        path = location.substr(plainOrigin.size() - 1);
    else
        return answer(422, "Unprocessable Entity");
    const Handler keyFile = server.route(host, path);
    Request asked;
    asked.method = "GET";
    asked.host = host;
    asked.path = path;
    asked.target = path;
    if (!keyFile)
        return answer(403, "Forbidden");
    const Response served = keyFile(asked);
    if (served.status != 200 || text::trimView(served.body) != key)
        return answer(403, "Forbidden");
    std::lock_guard lock(state.mutex);
    // A key met for the first time is taken, and validated later.
    if (state.indexNowKeysSeen.insert(host + "\n" + key).second)
        return answer(202, "Accepted");
    return answer(200, "OK");
}

void addPartner(StandinServer& server, std::string_view host, Handler handler)
{
    server.addRoute(host, "/", handler);
    server.addRoute(std::string("www.") + std::string(host), "/", std::move(handler));
}

} // namespace

void addWebmasterRoutes(StandinServer& server)
{
    const std::string demo(kDemoSite);
    const auto back = [&demo](std::string_view href, std::string_view extra = "") {
        return "<a href=\"" + std::string(href) + "\"" + std::string(extra) + ">Kaldrani 演示站</a>";
    };
    const std::string others = "<a href=\"https://www.example.org/\">例子组织</a> <a href=\"https://example.net/\">例子网</a>";

    const std::vector<std::string> partners = {
        "partner-linked.cn", "partner-www.cn",  "partner-base.cn", "partner-nofollow.cn", "partner-sponsored.cn",
        "partner-meta.cn",   "partner-header.cn", "partner-missing.cn", "partner-gone.cn", "partner-blocked.cn",
        "partner-moved.cn",  "partner-loop.cn",   "partner-huge.cn"};
    std::string links;
    for (const std::string& p : partners)
        links += "<a href=\"https://" + p + "/\" target=\"_blank\">" + p + "</a> ";
    // The same partner twice, and an address on the site itself: neither is a new partner.
    links += "<a href=\"http://partner-linked.cn/links.html\">再次</a> <a href=\"/friends.html\">申请友链</a>";
    const std::string home = sitePage("Kaldrani 演示站", "", links);
    server.addRoute(demo, "/", [home](const Request&) { return html(home); });
    server.addRoute("www." + demo, "/", [home](const Request&) { return html(home); });

    const auto page = [&](std::string_view host, std::string_view head, std::string_view body, HeaderList extra = {}) {
        const std::string text = sitePage(host, head, body);
        addPartner(server, host, [text, extra](const Request&) { return html(text, extra); });
    };
    page("partner-linked.cn", "", back("https://" + demo + "/") + " " + others);
    page("partner-www.cn", "", back("http://www." + demo) + " " + others);
    page("partner-base.cn", "<base href=\"https://" + demo + "/blog/\">", "<a href=\"../\">Kaldrani 演示站</a>");
    page("partner-nofollow.cn", "", back("https://" + demo + "/", " rel=\"nofollow\"") + " " + others);
    page("partner-sponsored.cn", "", back("https://" + demo + "/", " rel=\"sponsored ugc\""));
    page("partner-meta.cn", "<meta name=\"Robots\" content=\"index, nofollow\">", back("https://" + demo + "/"));
    page("partner-header.cn", "", back("https://" + demo + "/"), {{"X-Robots-Tag", "noindex, nofollow"}});
    page("partner-missing.cn", "", others);
    page("partner-idn.cn", "", "<a href=\"http://xn--fsqu00a.xn--fiqs8s/\">例子</a> " + back("https://" + demo + "/"));
    addPartner(server, "partner-gone.cn", [](const Request&) {
        Response r = utf8Page("<html><body>404</body></html>");
        r.status = 404;
        r.reason = "Not Found";
        return r;
    });
    addPartner(server, "partner-blocked.cn", [](const Request&) {
        Response r = utf8Page("<html><body>访问被拒绝</body></html>");
        r.status = 403;
        r.reason = "Forbidden";
        return r;
    });
    addPartner(server, "partner-moved.cn",
               [](const Request&) { return status(301, "Moved Permanently", {{"Location", "https://partner-linked.cn/"}}); });
    addPartner(server, "partner-loop.cn", [](const Request& r) {
        return status(302, "Found", {{"Location", "https://partner-loop.cn/?n=" + std::to_string(r.query.size())}});
    });
    addPartner(server, "partner-huge.cn", [](const Request&) {
        std::string body = "<html><body>";
        while (body.size() < (5u << 20))
            body += "<p>很长的页面，很长的页面，很长的页面。</p>\n";
        return utf8Page(body + "</body></html>");
    });

    // The demo's sitemaps: robots.txt names an index, which names a gzip sitemap, a plain
    // one, a broken one and another index (one level too deep).
    const std::string site = "https://" + demo;
    server.addRoute(demo, "/robots.txt", [site](const Request&) {
        return utf8Page("User-agent: *\nDisallow: /admin/\n\nSitemap: " + site + "/sitemap_index.xml # all of it\n",
                        "text/plain");
    });
    server.addRoute(demo, "/sitemap_index.xml", [site](const Request&) {
        return utf8Page(xml("<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n"
                            "  <sitemap><loc>" + site + "/sitemap-posts.xml.gz</loc></sitemap>\n"
                            "  <sitemap><loc>" + site + "/sitemap-pages.xml</loc></sitemap>\n"
                            "  <sitemap><loc>" + site + "/sitemap-broken.xml</loc></sitemap>\n"
                            "  <sitemap><loc>" + site + "/sitemap-nested.xml</loc></sitemap>\n"
                            "</sitemapindex>\n"),
                        "application/xml");
    });
    server.addRoute(demo, "/sitemap-posts.xml.gz", [site](const Request&) {
        std::vector<std::string> posts;
        for (int i = 1; i <= 5; ++i)
            posts.push_back(site + "/posts/" + std::to_string(i) + ".html");
        Response r;
        r.headers = {{"Content-Type", "application/x-gzip"}};
        r.body = gzipped(urlset(posts));
        return r;
    });
    server.addRoute(demo, "/sitemap-pages.xml", [site](const Request&) {
        return utf8Page(urlset({site + "/", site + "/about.html", site + "/posts/1.html", "https://example.org/elsewhere.html"}),
                        "application/xml");
    });
    server.addRoute(demo, "/sitemap-broken.xml", [](const Request&) {
        return utf8Page(xml("<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>cut off"),
                        "application/xml");
    });
    server.addRoute(demo, "/sitemap-nested.xml", [site](const Request&) {
        return utf8Page(xml("<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><sitemap><loc>" + site
                            + "/sitemap-pages.xml</loc></sitemap></sitemapindex>"),
                        "application/xml");
    });
    server.addRoute(demo, "/sitemap-huge.xml", [site](const Request&) {
        std::vector<std::string> locs;
        for (int i = 0; i < 60000; ++i)
            locs.push_back(site + "/p/" + std::to_string(i));
        return utf8Page(urlset(locs), "application/xml");
    });
    const std::string key(kDemoIndexNowKey);
    server.addRoute(demo, "/" + key + ".txt", [key](const Request&) { return utf8Page(key, "text/plain"); });
    for (const std::string_view other : {kSmallQuotaSite, kBusySite})
        server.addRoute(other, "/" + key + ".txt", [key](const Request&) { return utf8Page(key + "\n", "text/plain"); });

    auto state = std::make_shared<PushState>();
    server.servePlainHttp("data.zz.baidu.com");
    server.addRoute("data.zz.baidu.com", "/urls", [state](const Request& r) { return baiduPush(*state, r); });
    server.addRoute("api.indexnow.org", "/indexnow", [&server, state](const Request& r) { return indexNow(server, *state, r); });
}

} // namespace kaldrani::standin
