/*
 * Turns the raw bytes of header values and file names into text and back, and gives paths a form
 * in which they can be compared. One strict check, sequence_length, decides which bytes form a
 * character for the display text, the lossless text and the validation of short texts. Display
 * text replaces bad bytes and cannot be reversed, while lossless text escapes them and decodes
 * exactly. same_file and path_key look at a path's bytes alone, so two spellings of one file agree
 * only after resolve_path.
 */
#include "files/identity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "files/fs_primitives.h"

#include <simdjson.h>

namespace mirn {

static int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fallback is all or nothing: "%C3%A9" becomes "é", but "a%20%FF" comes back untouched, its
// "%20" included.
std::string decode_header(std::string_view value) {
  std::string out = percent_decode(value);
  return is_valid_utf8(out) ? out : std::string(value);
}

std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A "%" without two hex digits after it stays as it is. Decoding is a single pass, so "%2541"
    // gives "%41" and not "A".
    if (value[i] == '%' && i + 2 < value.size()) {
      int hi = hex_value(static_cast<unsigned char>(value[i + 1]));
      int lo = hex_value(static_cast<unsigned char>(value[i + 2]));
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

bool has_control_character(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
  // control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The length of the valid UTF-8 sequence at p, or 0.
static int sequence_length(const std::uint8_t* p, const std::uint8_t* end) {
  std::uint8_t c = *p;
  if (c < 0x80) return 1;
  int need;
  // These bounds apply to the second byte alone and are narrowed for four lead bytes: E0 and F0 to
  // refuse overlong forms, ED to refuse surrogates (ED A0 80 would be U+D800), F4 to stop at
  // U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; testing this first keeps the reads below
  // in range.
  if (end - p <= need) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int k = 2; k <= need; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  return need + 1;
}

static bool is_valid_utf8_scalar(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end) {
    // ASCII runs go eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // A high bit in any of the eight bytes hands over to the walk below, which takes one
      // sequence and then tries the fast run again.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    int n = sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Short texts (headers, names) stay with the plain walk; documents go to
// simdjson's vectorised validator, which applies the same strict rules.
bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (bytes.size() >= 64) return simdjson::validate_utf8(bytes.data(), bytes.size());
  return is_valid_utf8_scalar(p, p + bytes.size());
}

int utf8_sequence_length(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return at < bytes.size() ? sequence_length(p + at, p + bytes.size()) : 0;
}

namespace {

// U+F780 to U+F7FF: EF 9E 80 to EF 9F BF.
bool is_escape_at(const std::uint8_t* p, const std::uint8_t* end) {
  return end - p >= 3 && p[0] == 0xEF && (p[1] == 0x9E || p[1] == 0x9F) && (p[2] & 0xC0) == 0x80;
}

// `byte` is 0x80 or more, since an ASCII byte is a valid sequence by itself. 0xE9 becomes U+F7E9,
// written EF 9F A9.
void append_escape(std::string& out, std::uint8_t byte) {
  const unsigned cp = 0xF700u + byte;
  out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

}  // namespace

std::string lossless_text(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* end = p + bytes.size();
  std::string out;
  out.reserve(bytes.size());
  while (p < end) {
    const int n = sequence_length(p, end);
    if (n == 0) {
      // Only one byte is consumed, so a valid character right after a bad byte is still
      // recognised.
      append_escape(out, *p++);
    } else if (is_escape_at(p, end)) {
      // Left alone, EF 9F A9 in a real name would decode to the single byte E9. Escaping its three
      // bytes one by one gives nine, which decode to the same three.
      for (int k = 0; k < n; ++k) append_escape(out, *p++);
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      p += n;
    }
  }
  return out;
}

std::string bytes_from_lossless_text(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* end = p + text.size();
  std::string out;
  out.reserve(text.size());
  while (p < end) {
    if (is_escape_at(p, end)) {
      // The low bit of the second byte tells 9E from 9F and so restores bit 6: EF 9F A9 gives 0x80
      // + 0x40 + 0x29 = 0xE9.
      out.push_back(static_cast<char>(0x80 + ((p[1] & 1) << 6) + (p[2] & 0x3F)));
      p += 3;
    } else {
      out.push_back(static_cast<char>(*p++));
    }
  }
  return out;
}

std::string lossless_path_text(const std::filesystem::path& path) {
  return lossless_text(path.native());
}

std::filesystem::path path_from_lossless_text(std::string_view text) {
  return std::filesystem::path(bytes_from_lossless_text(text));
}

std::string path_text(const std::filesystem::path& path) {
  const std::string& raw = path.native();
  const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
  const auto* end = p + raw.size();
  std::string out;
  out.reserve(raw.size());
  while (p < end) {
    int n = sequence_length(p, end);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++p;
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      p += n;
    }
  }
  return out;
}

std::string display_name(const std::filesystem::path& path) {
  const auto name = path.filename();
  return name.empty() ? path_text(path) : path_text(name);
}

std::filesystem::path resolve_path(const std::filesystem::path& path, const std::filesystem::path& base) {
  const std::filesystem::path joined = path.is_absolute() ? path : base / path;
  // Without a canonical form the path is tidied as text only, so links in it are not followed.
  // "../b/./c.md" against "/home/a" gives "/home/b/c.md", and a ".." with nothing left to remove
  // is dropped.
  if (auto canonical = fsp::canonical(joined)) return *canonical;
  std::vector<std::filesystem::path> parts;
  std::filesystem::path root = joined.root_path();
  for (const auto& part : joined.relative_path()) {
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::filesystem::path out = root;
  for (const auto& part : parts) out /= part;
  return out;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native();
}

std::string path_key(const std::filesystem::path& path) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : lossless_path_text(path)) {
    // The byte must be unsigned here: a sign-extended one would flip the upper bits of the hash
    // too. keep_copy names its folders by this key, so a changed result would no longer lead to
    // the copies already kept.
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  // Digits are filled from the last to the first, so a small hash keeps its leading zeros and the
  // key is 16 characters long.
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
  return out;
}

}  // namespace mirn
