// Percent-decoding of the x- headers of raw-body commands: whatever a
// percent-encoder makes of any bytes decodes back to them (when they are
// text), malformed values decode as a plain decoder written here says, and
// the header rules (printable ASCII only, control characters refused after
// decoding, but any byte except NUL in the path, "1" and "txt" exactly) hold
// for any list of headers.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/bridge.h"
#include "files/identity.h"
#include "utf8_reference.h"

namespace {

using mirn::fuzz::valid_utf8;

using Headers = std::vector<std::pair<std::string, std::string>>;

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "headers: %s\n", what);
  for (std::string_view s : {a, b}) {
    std::fprintf(stderr, "  (%zu bytes):", s.size());
    for (std::size_t i = 0; i < s.size() && i < 300; ++i)
      std::fprintf(stderr, " %02X", static_cast<unsigned char>(s[i]));
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The rule as written: "%" and two hex digits become that byte, everything
// else is copied; a result that is not text gives back the value unchanged.
std::string reference_decode(std::string_view v) {
  std::string out;
  std::size_t i = 0;
  while (i < v.size()) {
    if (v[i] == '%' && v.size() - i >= 3 && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 3;
    } else {
      out += v[i++];
    }
  }
  return valid_utf8(out) ? out : std::string(v);
}

// The page's encoder leaves letters, digits and -_.!~*'() alone; `all`
// escapes every byte. `upper` picks the case of the hex digits per byte.
std::string encode(std::string_view s, bool all, std::string_view upper) {
  static constexpr char kLower[] = "0123456789abcdef", kUpper[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain && !all) {
      out += static_cast<char>(c);
      continue;
    }
    const char* digits =
        (!upper.empty() && (static_cast<unsigned char>(upper[i % upper.size()]) & 1)) ? kUpper : kLower;
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool printable(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 32 || c > 126) && c != '\t') return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One header by the rules, its name in any case: a value with a byte outside printable ASCII (tab allowed), or one that
// decodes to a control character other than tab, counts as absent.
std::optional<std::string> reference_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (lower(key) != name) continue;
    if (!printable(value)) return std::nullopt;
    const std::string decoded = reference_decode(value);
    for (unsigned char c : decoded)
      if (c < 32 && c != '\t') return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

// The page's path: as above, but any decoded byte except NUL, a line break too, stands in a name.
std::optional<std::string> reference_path_header(const Headers& headers) {
  for (const auto& [key, value] : headers) {
    if (lower(key) != "x-path") continue;
    if (!printable(value)) return std::nullopt;
    const std::string decoded = reference_decode(value);
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool all = in.ConsumeBool();
  const std::string upper = in.ConsumeRandomLengthString(8);
  const std::string original = in.ConsumeRandomLengthString(400);

  // Round trip: any text survives encoding and decoding; bytes that are not
  // text come back as the encoded value itself.
  const std::string encoded = encode(original, all, upper);
  const std::string decoded = mirn::decode_header(encoded);
  if (valid_utf8(original)) {
    if (decoded != original) fail("decode_header(encode(x)) != x", original, decoded);
  } else if (decoded != encoded) {
    fail("a value that decodes to non-UTF-8 bytes was not kept as it stands", encoded, decoded);
  }
  if (!printable(encoded)) fail("the reference encoder made a non-ASCII value", encoded);

  // The raw value, malformed or not: exactly what the plain decoder gives.
  const std::string raw = in.ConsumeRandomLengthString(400);
  const std::string host = mirn::decode_header(raw);
  if (host != reference_decode(raw)) fail("decode_header differs from the plain decoder", raw, host);
  // Decoding never adds bytes.
  if (host.size() > raw.size()) fail("decode_header grew the value", raw, host);

  // The header rules over a list of headers, names in any case; each name
  // at most once, since which of two would count is left open.
  static const char* const kNames[] = {"x-name", "X-Name", "x-save-as",    "X-SAVE-AS", "x-ext",
                                       "X-Ext",  "x-path", "content-type", "x-names",   "x-nam"};
  Headers headers;
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    std::string key = kNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
    const bool seen =
        std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lower(h.first) == lower(key); });
    std::string value;
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:
        value = in.ConsumeRandomLengthString(80);
        break;
      case 1:
        value = encode(in.ConsumeRandomLengthString(40), in.ConsumeBool(), upper);
        break;
      case 2:
        value = in.PickValueInArray({"1", "%31", "txt", "%74xt", "TXT", "md", "1%00", "%09", "a%0Ab"});
        break;
      default:
        value = raw;
        break;
    }
    if (!seen) headers.emplace_back(std::move(key), std::move(value));
  }
  const std::string body = in.ConsumeRemainingBytesAsString();
  const mirn::Bytes bytes(body.begin(), body.end());
  const mirn::RawBody got = mirn::decode_raw_body(bytes, headers);

  if (got.bytes != bytes) fail("the raw body was changed", body);
  if (got.name != reference_header(headers, "x-name"))
    fail("x-name does not follow the header rules", got.name.value_or("<absent>"));
  if (got.path != reference_path_header(headers))
    fail("x-path does not follow the header rules", got.path.value_or("<absent>"));
  if (got.save_as != (reference_header(headers, "x-save-as") == "1")) fail("x-save-as is not \"1\" exactly", "");
  if (got.ext != (reference_header(headers, "x-ext") == "txt" ? "txt" : "md"))
    fail("x-ext is not \"txt\" or \"md\" by the rule", got.ext);
  if (got.name)
    for (unsigned char c : *got.name)
      if (c < 32 && c != '\t') fail("a decoded name kept a control character", *got.name);
  // A NUL would cut the path where the system reads it.
  if (got.path && got.path->find('\0') != std::string::npos) fail("a decoded path kept a NUL", *got.path);
  return 0;
}
