#include "core/webmaster/PageLinks.h"

#include "core/text/Ascii.h"
#include "core/text/Encoding.h"
#include "core/text/HtmlDocument.h"

#include <algorithm>

namespace kaldrani::webmaster {

namespace {

std::vector<std::string> tokens(std::string_view text, std::string_view separators)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string_view token = text::trimView(text.substr(start, end - start));
        if (!token.empty())
            out.push_back(text::asciiLower(token));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return out;
}

// At most max bytes of text, cut on a character boundary.
std::string bounded(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t cut = max;
    while (cut > 0 && text::isUtf8Continuation(text[cut]))
        --cut;
    text.resize(cut);
    return text + "…";
}

} // namespace

bool PageLink::passesNothing() const
{
    return std::any_of(rel.begin(), rel.end(),
                       [](const std::string& r) { return r == "nofollow" || r == "sponsored" || r == "ugc"; });
}

bool robotsSayNofollow(std::string_view rule, bool fromHeader)
{
    std::string_view directives = rule;
    if (fromHeader) {
        // "googlebot: nofollow" binds one robot; "unavailable_after: DATE" is a directive.
        const std::size_t colon = rule.find(':');
        const std::size_t comma = rule.find(',');
        if (colon != std::string_view::npos && (comma == std::string_view::npos || colon < comma)) {
            const std::string name = text::asciiLower(text::trimView(rule.substr(0, colon)));
            if (name != "unavailable_after" && name != "max-snippet" && name != "max-image-preview"
                && name != "max-video-preview")
                return false;
        }
    }
    for (const std::string& d : tokens(directives, ",; "))
        if (d == "nofollow" || d == "none")
            return true;
    return false;
}

PageLinks readPageLinks(std::string_view html, const WebUrl& pageUrl, const std::vector<std::string>& robotsHeaders)
{
    PageLinks out;
    for (const std::string& header : robotsHeaders)
        if (robotsSayNofollow(header, true)) {
            out.robotsNofollow = true;
            out.robotsSource = "X-Robots-Tag";
        }
    static const text::XPath kBase("(//base[@href])[1]");
    static const text::XPath kMeta("//meta[@name][@content]");
    static const text::XPath kLinks("//a[@href] | //area[@href]");
    static const text::XPath kImageAlt("string((.//img[@alt])[1]/@alt)");
    try {
        const text::HtmlDocument page = text::HtmlDocument::html(html);
        WebUrl base = pageUrl;
        for (const text::HtmlNode& node : page.select(kBase))
            if (const std::optional<WebUrl> given = resolveHref(pageUrl, node.attribute("href").value_or("")))
                base = *given;
        for (const text::HtmlNode& meta : page.select(kMeta))
            if (text::asciiLower(text::trimView(meta.attribute("name").value_or(""))) == "robots"
                && robotsSayNofollow(meta.attribute("content").value_or(""), false)) {
                out.robotsNofollow = true;
                out.robotsSource = "meta robots";
            }
        const std::string own = siteKey(pageUrl.host);
        for (const text::HtmlNode& node : page.select(kLinks)) {
            if (out.links.size() >= kMaxLinksRead)
                break;
            const std::optional<WebUrl> url = resolveHref(base, node.attribute("href").value_or(""));
            if (!url)
                continue;
            PageLink link;
            link.url = *url;
            link.rel = tokens(node.attribute("rel").value_or(""), " \t\r\n\f");
            link.anchor = text::collapsedSpace(node.text());
            if (link.anchor.empty())
                link.anchor = text::collapsedSpace(page.string(kImageAlt, node));
            link.anchor = bounded(text::sanitizeUtf8(link.anchor), kMaxAnchorBytes);
            if (siteKey(url->host) != own)
                ++out.outbound;
            out.links.push_back(std::move(link));
        }
    } catch (const text::MarkupError&) {
        // Too large or too costly: what was read so far stands.
    }
    return out;
}

} // namespace kaldrani::webmaster
