#pragma once

#include "core/text/Base64.h"

// The mail layer's name for the text layer's base64 (AUTH and encoded words use it).
namespace kaldrani::mail {

using text::base64Decode;
using text::base64Encode;

} // namespace kaldrani::mail
