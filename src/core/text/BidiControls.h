#pragma once

#include <string>
#include <string_view>

namespace kaldrani::text {

// The UTF-8 text with every character that reorders what a reader sees (U+061C, U+200E,
// U+200F, U+202A..U+202E, U+2066..U+2069) made U+FFFD, so that text from outside (an RDAP
// field, a server's reply) cannot show its words in another order than they stand.
std::string withoutBidiControls(std::string_view text);

} // namespace kaldrani::text
