#pragma once
// A large UTF-8 document can reach the page as text rather than as bytes the
// page must decode: only when the engine's string conversion gives exactly
// what the page's strict decoder would.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mirn {

// Where each piece of at most `most` bytes (at least 4) ends, cut only between
// characters; nothing when the bytes are not plain UTF-8 text: invalid, holding
// a NUL (the text travels NUL-terminated), or starting with a UTF-16 mark.
std::optional<std::vector<std::size_t>> plain_text_pieces(std::string_view bytes, std::size_t most);

}  // namespace mirn
