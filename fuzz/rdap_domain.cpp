// An RDAP domain answer, and the bootstrap file, as a hostile registry might send them;
// and a port-43 answer, IANA's or a registry's.
#include "FuzzSupport.h"

#include "core/lookups/DomainWhois.h"
#include "core/lookups/RdapBootstrap.h"
#include "core/lookups/RdapRecord.h"
#include "core/lookups/WhoisServers.h"
#include "core/text/Encoding.h"

using namespace kaldrani;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const lookups::RdapRecord record = lookups::readRdapDomain(bytes);
        const std::string text = lookups::rdapText(record);
        FUZZ_CHECK(text::isValidUtf8(text));
        // One field a line, each bounded, no control but the line ends.
        for (const std::string* field : {&record.registrar, &record.registrantOrganisation, &record.unicodeName})
            FUZZ_CHECK(field->size() <= lookups::kMaxRdapFieldBytes + 3);
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            FUZZ_CHECK(c >= 0x20 || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') || (c == '\n' && i > 0 && text[i - 1] == '\r'));
        }
        FUZZ_CHECK(record.statuses.size() <= 32 && record.nameservers.size() <= 32);
        FUZZ_CHECK(record.relatedUrl.empty() || record.relatedUrl.starts_with("https://"));
        // Every date shown is a day of the calendar; no text turns a line around.
        for (const std::string* day : {&record.registered, &record.expires, &record.changed})
            FUZZ_CHECK(day->empty() || lookups::calendarDay(*day).has_value());
        FUZZ_CHECK(text.find("\xE2\x80\xAE") == std::string::npos);
    } catch (const lookups::RdapError&) {
    }
    try {
        for (const std::string& base : lookups::rdapBasesFor(bytes, "example.co.uk")) {
            FUZZ_CHECK(base.back() == '/');
            FUZZ_CHECK(base.starts_with("https://") || base.starts_with("http://"));
        }
        lookups::bootstrapEntries(bytes);
    } catch (const lookups::RdapError&) {
    }
    const std::string server = lookups::ianaWhoisServer(bytes);
    FUZZ_CHECK(server.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string::npos);
    const std::string shown = lookups::whoisAnswerText(bytes);
    FUZZ_CHECK(shown.find("\xE2\x80\xAE") == std::string::npos);
    const std::string day = lookups::port43ExpiryDay(shown);
    FUZZ_CHECK(day.empty() || day.size() == 10);
    lookups::port43DomainName(shown);
    return 0;
}
