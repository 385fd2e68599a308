/*
 * Encodes three bytes at a time as two lookups of 12 bits each in a table built on first use, then
 * finishes the one or two bytes left over separately, with '=' padding.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace mirn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12 input bits.
const std::array<std::uint16_t, 4096>& pairs() {
  static const auto table = [] {
    std::array<std::uint16_t, 4096> t{};
    for (unsigned i = 0; i < 4096; ++i) {
      const char two[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
      // Copying both characters keeps them in memory order on any byte order, so the encoder can
      // copy an entry straight into the output.
      std::memcpy(&t[i], two, 2);
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  const auto& t = pairs();
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    std::memcpy(o, &t[v >> 12], 2);
    std::memcpy(o + 2, &t[v & 0xFFF], 2);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest) {
    // One byte 0x4D left over gives v = 0x4D0000, hence the indexes 19 and 16 and the output
    // "TQ==".
    const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

}  // namespace mirn
