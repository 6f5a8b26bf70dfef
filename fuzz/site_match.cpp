// A typed site and a result's address from a hostile page: the site is taken or refused
// with a reason, and a result names it only when its host is the site or a name under it.
#include "FuzzSupport.h"

#include "core/queries/SiteMatch.h"
#include "core/text/DomainName.h"

using namespace kaldrani;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string_view> parts = fuzz::splitInput(fuzz::asText(data, size), "\n#address#\n");
    const std::string_view typed = parts[0];
    const std::string_view address = parts.size() > 1 ? parts[1] : std::string_view();
    // The classic rule takes any text and tests containment, as it always did.
    const queries::SiteToFind classic = queries::siteToFind(typed, queries::SiteRule::Contains);
    queries::addressNamesSite(classic, address);
    queries::SiteToFind site;
    try {
        site = queries::siteToFind(typed, queries::SiteRule::ByHost);
    } catch (const text::DomainNameError& e) {
        FUZZ_CHECK(std::string_view(e.what()).starts_with("域名无效："));
        return 0;
    }
    const std::string host = queries::hostOfAddress(address);
    if (!queries::addressNamesSite(site, address))
        return 0;
    FUZZ_CHECK(!site.host.empty());
    FUZZ_CHECK(host == site.host || host.ends_with("." + site.host));
    return 0;
}
