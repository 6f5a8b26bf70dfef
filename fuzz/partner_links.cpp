// A partner's page as a hostile site might serve it: its links, rel values, base and robots
// rules read for a link back, and a home page's partners taken from it.
#include "FuzzSupport.h"

#include "core/webmaster/LinkCheck.h"
#include "core/webmaster/PageLinks.h"

using namespace kaldrani;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes = fuzz::asText(data, size);
    // The first line is an X-Robots-Tag value, the rest the page.
    const std::size_t eol = bytes.find('\n');
    const std::string robots(bytes.substr(0, eol == std::string_view::npos ? 0 : eol));
    const std::string page(eol == std::string_view::npos ? bytes : bytes.substr(eol + 1));
    const std::optional<webmaster::WebUrl> at = webmaster::parseWebUrl("https://partner.cn/dir/page.html");
    FUZZ_CHECK(at.has_value());
    const webmaster::PageLinks links = webmaster::readPageLinks(page, *at, {robots});
    FUZZ_CHECK(links.links.size() <= webmaster::kMaxLinksRead);
    FUZZ_CHECK(links.outbound <= links.links.size());
    for (const webmaster::PageLink& link : links.links) {
        FUZZ_CHECK(link.url.scheme == "http" || link.url.scheme == "https");
        FUZZ_CHECK(!link.url.host.empty() && !link.url.path.empty() && link.url.path.front() == '/');
        FUZZ_CHECK(link.anchor.size() <= webmaster::kMaxAnchorBytes + 3 && text::isValidUtf8(link.anchor));
        // What a link resolves to reads back as itself.
        const std::optional<webmaster::WebUrl> again = webmaster::parseWebUrl(link.url.text());
        FUZZ_CHECK(again && again->text() == link.url.text());
    }
    webmaster::FetchedPage fetched;
    fetched.url = fetched.finalUrl = at->text();
    fetched.status = 200;
    fetched.text = page;
    fetched.robotsHeaders = {robots};
    const webmaster::PartnerResult result = webmaster::judgePartner("partner.cn", fetched, "example.com");
    FUZZ_CHECK(result.verdict == webmaster::Verdict::Linked || result.verdict == webmaster::Verdict::Nofollow
               || result.verdict == webmaster::Verdict::Missing);
    FUZZ_CHECK(webmaster::partnersOf(links, "partner.cn", 100).size() <= 100);
    return 0;
}
