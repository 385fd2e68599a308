/*
 * Decodes each sequence to its code point and judges the number, so the range rules are plain
 * comparisons rather than per-byte tables.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirn::fuzz {

// Strict UTF-8 from the definition, independent of the host's validator:
// no overlong forms, no surrogates, nothing past U+10FFFF.
inline bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size()) return false;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    std::uint32_t cp = extra == 0 ? b : b & (0x7F >> (extra + 1));
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    // Indexed by continuation count: C0 80 decodes to 0, below 0x80, so it is refused as overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace mirn::fuzz
