/*
 * Finds where to cut a UTF-8 text into pieces of bounded size without splitting a character; an
 * empty text gives no pieces.
 */
#include "bridge/text_pieces.h"

#include <cstring>

#include "files/identity.h"

namespace mirn {

std::optional<std::vector<std::size_t>> plain_text_pieces(std::string_view bytes, std::size_t most) {
  // A character takes up to four bytes; with a smaller limit, backing off could return to `at` and
  // the loop would never advance.
  if (most < 4) return std::nullopt;
  if (bytes.size() >= 2) {
    const auto a = static_cast<unsigned char>(bytes[0]), b = static_cast<unsigned char>(bytes[1]);
    if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) return std::nullopt;
  }
  if (std::memchr(bytes.data(), 0, bytes.size()) || !is_valid_utf8(bytes)) return std::nullopt;
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = std::min(bytes.size(), at + most);
    // Valid UTF-8: a continuation byte is never more than three from its lead.
    while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
    ends.push_back(end);
    at = end;
  }
  return ends;
}

}  // namespace mirn
