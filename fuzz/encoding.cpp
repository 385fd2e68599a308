// The document encoding check against a plain decoder written here from the
// rules (strict UTF-8; UTF-16 behind a byte-order mark, surrogates paired),
// plus the UTF-8 validator on both of its paths and the U+FFFD replacement
// that turns paths into text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/documents.h"
#include "files/failure.h"
#include "files/identity.h"

namespace {

enum class Verdict { Utf8, Utf16LE, Utf16BE, NotUnicode, Incomplete, Damaged, Unknown };

const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::Utf8:
      return "UTF-8";
    case Verdict::Utf16LE:
      return "UTF-16LE";
    case Verdict::Utf16BE:
      return "UTF-16BE";
    case Verdict::NotUnicode:
      return "not UTF-8 or UTF-16";
    case Verdict::Incomplete:
      return "incomplete UTF-16";
    case Verdict::Damaged:
      return "damaged UTF-16";
    case Verdict::Unknown:
      return "an unknown refusal";
  }
  return "?";
}

// Decodes one scalar value at `i`; false for any ill-formed sequence. Written
// from the definition (count the lead's ones, gather payload bits, then judge
// the value), not from a table of byte ranges.
bool next_scalar(std::string_view s, std::size_t& i, std::uint32_t& out) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int extra;
  std::uint32_t cp;
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return false;
  }
  if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[extra]) return false;         // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // surrogate
  if (cp > 0x10FFFF) return false;                 // past Unicode
  out = cp;
  i += static_cast<std::size_t>(extra) + 1;
  return true;
}

bool reference_utf8(std::string_view s) {
  std::size_t i = 0;
  std::uint32_t cp;
  while (i < s.size())
    if (!next_scalar(s, i, cp)) return false;
  return true;
}

Verdict reference_utf16(std::string_view s, bool big) {
  if (s.size() % 2 != 0) return Verdict::Incomplete;
  auto unit = [&](std::size_t k) {
    const auto a = static_cast<unsigned char>(s[2 + 2 * k]), b = static_cast<unsigned char>(s[3 + 2 * k]);
    return big ? static_cast<unsigned>(a << 8 | b) : static_cast<unsigned>(b << 8 | a);
  };
  const std::size_t units = (s.size() - 2) / 2;
  for (std::size_t k = 0; k < units; ++k) {
    const unsigned u = unit(k);
    if (u >= 0xDC00 && u <= 0xDFFF) return Verdict::Damaged;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (k + 1 == units) return Verdict::Damaged;
      const unsigned v = unit(k + 1);
      if (v < 0xDC00 || v > 0xDFFF) return Verdict::Damaged;
      ++k;
    }
  }
  return big ? Verdict::Utf16BE : Verdict::Utf16LE;
}

Verdict reference(std::string_view s) {
  if (s.size() >= 2) {
    const auto a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    if (a == 0xFE && b == 0xFF) return reference_utf16(s, true);
    if (a == 0xFF && b == 0xFE) return reference_utf16(s, false);
  }
  return reference_utf8(s) ? Verdict::Utf8 : Verdict::NotUnicode;
}

// What the host says, refusals mapped back from their sentences.
Verdict host(std::string_view s) {
  try {
    switch (mirn::check_encoding(s)) {
      case mirn::Encoding::Utf8:
        return Verdict::Utf8;
      case mirn::Encoding::Utf16LE:
        return Verdict::Utf16LE;
      case mirn::Encoding::Utf16BE:
        return Verdict::Utf16BE;
    }
  } catch (const mirn::Failure& f) {
    const std::string_view text = f.what();
    if (text == "This file is not UTF-8 or UTF-16. It has not been changed.") return Verdict::NotUnicode;
    if (text == "This UTF-16 file is incomplete. It has not been changed.") return Verdict::Incomplete;
    if (text == "This UTF-16 file has damaged characters. It has not been changed.") return Verdict::Damaged;
  }
  return Verdict::Unknown;
}

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "encoding: %s\ninput (%zu bytes):", what, input.size());
  for (std::size_t i = 0; i < input.size() && i < 256; ++i)
    std::fprintf(stderr, " %02X", static_cast<unsigned char>(input[i]));
  std::fprintf(stderr, "\n");
  std::abort();
}

// The ASCII bytes of a text, in order: an ill-formed sequence never swallows
// one, so replacing such sequences keeps them all.
std::string ascii_of(std::string_view s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const Verdict want = reference(bytes), got = host(bytes);
  if (want != got) {
    char line[160];
    std::snprintf(line, sizeof line, "check_encoding says %s, the rules say %s", verdict_name(got), verdict_name(want));
    fail(line, bytes);
  }

  // Short texts take the plain walk, long ones the vectorised validator; an
  // ASCII run in front changes neither verdict.
  const bool valid = reference_utf8(bytes);
  if (mirn::is_valid_utf8(bytes) != valid) fail("is_valid_utf8 disagrees with the rules", bytes);
  if (mirn::is_valid_utf8(std::string(64, 'a') + std::string(bytes)) != valid)
    fail("is_valid_utf8 disagrees with the rules behind 64 ASCII bytes", bytes);
  if (bytes.size() > 1 && mirn::is_valid_utf8(bytes.substr(0, 63)) != reference_utf8(bytes.substr(0, 63)))
    fail("is_valid_utf8 disagrees with the rules on the first 63 bytes", bytes);

  // A path shown as text: always valid, unchanged when it already was.
  const std::string text = mirn::path_text(std::filesystem::path(std::string(bytes)));
  if (!reference_utf8(text)) fail("path_text gave invalid UTF-8", bytes);
  if (valid && text != bytes) fail("path_text changed valid text", bytes);
  if (ascii_of(text) != ascii_of(bytes)) fail("path_text lost or added ASCII characters", bytes);
  if (!valid && text.find("\xEF\xBF\xBD") == std::string::npos)
    fail("path_text replaced nothing in invalid text", bytes);
  return 0;
}
