/*
 * Turns a save that carries only edits into the full new bytes. The body is first split into a
 * JSON head and the raw inserted bytes, with the type of each field checked. The edits are then
 * checked against the held bytes and applied in one pass from left to right, and the result is
 * compared piece by piece with the digests from the head. A refusal at any stage gives nothing,
 * never a partial result. The parsed changes keep a view into the body, so the body must outlive
 * them.
 */
#include "files/changed_bytes.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace mirn {

Sha256 sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size())
    out.fill(0);
  return out;
}

namespace {

std::optional<Sha256> digest_from_hex(const std::string& text) {
  if (text.size() != 64) return std::nullopt;
  Sha256 out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    int value = 0;
    for (int half = 0; half < 2; ++half) {
      const char c = text[2 * i + half];
      int nibble;
      if (c >= '0' && c <= '9')
        nibble = c - '0';
      else if (c >= 'a' && c <= 'f')
        nibble = c - 'a' + 10;
      else
        return std::nullopt;
      // The first digit is the high half: "a7" gives 10, then 10 * 16 + 7 = 167.
      value = value * 16 + nibble;
    }
    out[i] = static_cast<std::uint8_t>(value);
  }
  return out;
}

// Nothing is converted: -1, 3.0 and "3" are all refused.
bool count(const nlohmann::json& j, std::uint64_t& out) {
  if (!j.is_number_unsigned()) return false;
  out = j.get<std::uint64_t>();
  return true;
}

}  // namespace

std::optional<ChangedBytes> parse_changed_bytes(std::string_view body) {
  const std::size_t line_end = body.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const nlohmann::json head = nlohmann::json::parse(body.substr(0, line_end), nullptr, false);
  if (!head.is_object()) return std::nullopt;
  ChangedBytes out;
  if (!head.contains("base") || !count(head["base"], out.base)) return std::nullopt;
  if (!head.contains("size") || !count(head["size"], out.size)) return std::nullopt;
  const auto edits = head.find("edits");
  const auto pieces = head.find("pieces");
  if (edits == head.end() || !edits->is_array() || pieces == head.end() || !pieces->is_array()) return std::nullopt;
  for (const auto& e : *edits) {
    ByteEdit edit;
    if (!e.is_array() || e.size() != 3 || !count(e[0], edit.at) || !count(e[1], edit.removed) ||
        !count(e[2], edit.inserted))
      return std::nullopt;
    out.edits.push_back(edit);
  }
  for (const auto& p : *pieces) {
    PieceName piece;
    if (!p.is_array() || p.size() != 2 || !count(p[0], piece.size) || !p[1].is_string()) return std::nullopt;
    const auto digest = digest_from_hex(p[1].get<std::string>());
    if (!digest) return std::nullopt;
    piece.digest = *digest;
    out.pieces.push_back(piece);
  }
  out.inserted = body.substr(line_end + 1);
  return out;
}

std::optional<std::string> apply_changed_bytes(std::string_view held, const ChangedBytes& changes) {
  if (changes.base != held.size()) return std::nullopt;
  // Every length is checked against what is there before it is added to, so
  // no sum can wrap around.
  std::uint64_t next = 0, removed = 0, inserted = 0;
  for (const ByteEdit& e : changes.edits) {
    // Edits must come in rising order without overlap, though they may touch. With 10 held bytes,
    // an edit at 4 that removes 3 sets `next` to 7; the following one may start at 7 but not at 6,
    // and at 7 it may remove at most 3.
    if (e.at < next || e.at > held.size() || e.removed > held.size() - e.at) return std::nullopt;
    if (e.inserted > changes.inserted.size() - inserted) return std::nullopt;
    next = e.at + e.removed;
    removed += e.removed;
    inserted += e.inserted;
  }
  if (inserted != changes.inserted.size()) return std::nullopt;
  // Edits do not overlap, so `removed` is at most the held size and the subtraction cannot wrap.
  // Holding 10 bytes, removing 3 and inserting 5 must be declared as 12.
  if (changes.size != held.size() - removed + inserted) return std::nullopt;
  std::uint64_t named = 0;
  for (const PieceName& p : changes.pieces) {
    if (p.size > changes.size - named) return std::nullopt;
    named += p.size;
  }
  if (named != changes.size) return std::nullopt;

  std::string out;
  // Reserved only now, when the declared size has been shown to match the edits.
  out.reserve(changes.size);
  std::uint64_t from = 0, taken = 0;
  for (const ByteEdit& e : changes.edits) {
    out.append(held.substr(from, e.at - from));
    out.append(changes.inserted.substr(taken, e.inserted));
    taken += e.inserted;
    from = e.at + e.removed;
  }
  out.append(held.substr(from));

  std::uint64_t at = 0;
  for (const PieceName& p : changes.pieces) {
    if (sha256(std::string_view(out).substr(at, p.size)) != p.digest) return std::nullopt;
    at += p.size;
  }
  return out;
}

}  // namespace mirn
