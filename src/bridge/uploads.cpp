/*
 * Collects request bodies that arrive in pieces until a command takes them. Uploads are found by
 * window label and token together, and one mutex guards the list. A piece that does not continue
 * its upload, or makes it too large, voids it, and the sender must start again at offset 0.
 */
#include "bridge/uploads.h"

#include <algorithm>

namespace mirn {

namespace {
constexpr std::size_t kMaxToken = 64;
}

bool Uploads::valid_token(std::string_view token) {
  if (token.empty() || token.size() > kMaxToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Callers must hold mutex_ for as long as they use the iterator.
std::list<Uploads::Entry>::iterator Uploads::find(std::string_view label, std::string_view token) {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const Entry& e) { return e.label == label && e.token == token; });
}

std::optional<std::string> Uploads::append(std::string_view label, std::string_view token, std::uint64_t offset,
                                           const std::uint8_t* data, std::size_t size) {
  if (!valid_token(token)) return "Mirn could not read the call.";
  std::lock_guard lock(mutex_);
  auto it = find(label, token);
  if (offset == 0) {
    if (it != entries_.end()) entries_.erase(it);
    std::size_t open = 0;
    // A restarted upload is already gone here, so it does not push out another one.
    for (const Entry& e : entries_) open += e.label == label;
    // With a limit of 4 and four uploads open, the window's first entry goes and three remain
    // before the new one is added. Other windows keep theirs.
    for (auto old = entries_.begin(); open >= per_window_ && old != entries_.end();) {
      if (old->label == label) {
        old = entries_.erase(old);
        --open;
      } else {
        ++old;
      }
    }
    it = entries_.insert(entries_.end(), Entry{std::string(label), std::string(token), {}});
  } else if (it == entries_.end() || it->bytes.size() != offset) {
    // A lost or repeated piece: the whole upload is void.
    if (it != entries_.end()) entries_.erase(it);
    return "Mirn could not read the call.";
  }
  // Subtracting avoids the overflow that adding the sizes could cause; the bytes held never exceed
  // most_, so the difference cannot wrap.
  if (size > most_ - it->bytes.size()) {
    entries_.erase(it);
    return "Mirn could not read the call.";
  }
  it->bytes.insert(it->bytes.end(), data, data + size);
  return std::nullopt;
}

std::optional<Bytes> Uploads::take(std::string_view label, std::string_view token) {
  std::lock_guard lock(mutex_);
  auto it = find(label, token);
  if (it == entries_.end()) return std::nullopt;
  Bytes bytes = std::move(it->bytes);
  entries_.erase(it);
  return bytes;
}

void Uploads::forget_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  entries_.remove_if([&](const Entry& e) { return e.label == label; });
}

}  // namespace mirn
