#pragma once
// A save that carries only what changed: edits of the bytes the host holds,
// and a name (length and SHA-256) for every piece of the result, by which the
// result is checked before anything is written.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);

struct ByteEdit {
  std::uint64_t at = 0;  // in the held bytes
  std::uint64_t removed = 0;
  std::uint64_t inserted = 0;
};

struct PieceName {
  std::uint64_t size = 0;
  Sha256 digest{};
};

struct ChangedBytes {
  std::uint64_t base = 0;  // length of the held bytes the edits were made against
  std::uint64_t size = 0;  // length of the result
  std::vector<ByteEdit> edits;
  std::vector<PieceName> pieces;
  std::string_view inserted;  // every edit's new bytes, in order
};

// The body the page sends: one line of JSON, then the inserted bytes.
// Nothing when it is not such a body.
std::optional<ChangedBytes> parse_changed_bytes(std::string_view body);

// The result of the edits, or nothing when they do not fit the held bytes or
// the result is not the one the pieces name.
std::optional<std::string> apply_changed_bytes(std::string_view held, const ChangedBytes& changes);

}  // namespace mirn
