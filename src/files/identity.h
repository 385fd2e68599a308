#pragma once

#include <string>
#include <string_view>

namespace mirn {

// Percent-decodes a header value ("%" and two hex digits become that byte);
// when the result is not valid UTF-8 the value is kept as it stands.
std::string decode_header(std::string_view value);

// Strict UTF-8 validity (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace mirn
