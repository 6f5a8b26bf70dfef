#include "core/text/BidiControls.h"

namespace kaldrani::text {

namespace {

constexpr std::string_view kBidiReplacement = "\xEF\xBF\xBD";

// The length of the bidi control at text[i], or 0.
std::size_t controlAt(std::string_view text, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    if (b(0) == 0xD8 && i + 1 < text.size() && b(1) == 0x9C)
        return 2; // U+061C ARABIC LETTER MARK
    if (b(0) != 0xE2 || i + 2 >= text.size())
        return 0;
    if (b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F || (b(2) >= 0xAA && b(2) <= 0xAE)))
        return 3; // U+200E, U+200F, U+202A..U+202E
    if (b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9)
        return 3; // U+2066..U+2069
    return 0;
}

} // namespace

std::string withoutBidiControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t n = controlAt(text, i); n > 0) {
            out += kBidiReplacement;
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

} // namespace kaldrani::text
