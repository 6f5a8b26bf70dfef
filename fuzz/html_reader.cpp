// Pages read by structure: the current base's expressions for Baidu, Sogou and Bing over
// any bytes, as a count page and as a keyword page.
#include "FuzzSupport.h"

#include "core/fetch/FailureReason.h"
#include "core/profiles/ProfileLoader.h"
#include "core/queries/DisplayText.h"
#include "core/queries/EngineCount.h"
#include "core/queries/KeywordSearch.h"
#include "core/text/HtmlDocument.h"

using namespace kaldrani;

namespace {

const profiles::Profile& current()
{
    static const profiles::Profile profile = profiles::loadProfile(profiles::currentProfileText());
    return profile;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the engine and the page number; the rest is the page, as the
    // fetch hands it over (UTF-8 after its decoding).
    static const char* const engines[] = {"baidu", "sogou", "bing"};
    const std::string engine = engines[data[0] % 3];
    const long long pageNumber = 1 + data[0] / 3 % 4;
    const std::string page = text::sanitizeUtf8(fuzz::asText(data + 1, size - 1));
    const profiles::Service* count = current().find("count." + engine + ".indexed");
    const profiles::Service* keyword = current().find("keyword." + engine);
    FUZZ_CHECK(count != nullptr && keyword != nullptr);
    try {
        const std::string shown = queries::countTextOf(*count, page);
        FUZZ_CHECK(!shown.empty() && text::isValidUtf8(shown));
        FUZZ_CHECK(shown.size() <= 4 * queries::kMaxDisplayChars);
    } catch (const fetch::BlockedPage&) {
    } catch (const fetch::UnrecognisedPage& e) {
        FUZZ_CHECK(std::string(e.what()).starts_with(count->name + ": page not understood: "));
    } catch (const fetch::MissingFigure&) {
    } catch (const text::MarkupError& e) {
        // Only a page beyond the reader's bounds, or one that makes an expression too costly.
        FUZZ_CHECK(e.kind() == text::MarkupError::Kind::TooLarge || e.kind() == text::MarkupError::Kind::TooCostly);
    }
    for (const char* site : {"example.com", "例子.中国"}) {
        try {
            const long long place = queries::keywordPlaceOnPage(*keyword, site, page, pageNumber);
            FUZZ_CHECK(place >= 0);
        } catch (const fetch::BlockedPage&) {
        } catch (const fetch::UnrecognisedPage& e) {
            FUZZ_CHECK(std::string(e.what()).starts_with(keyword->name + ": page not understood: "));
        } catch (const text::MarkupError& e) {
            FUZZ_CHECK(e.kind() == text::MarkupError::Kind::TooLarge || e.kind() == text::MarkupError::Kind::TooCostly);
        }
    }
    return 0;
}
