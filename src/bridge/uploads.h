#pragma once
// Large request bodies arrive in pieces: the engine carries one big body far
// more slowly than several smaller ones. Pieces are kept here per window and
// token until the command that names the token takes them as its body.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge.h"

namespace mirn {

class Uploads {
 public:
  // `most`: the largest body any command takes; `per_window`: uploads a window
  // may have open at once (the oldest is dropped for a new one).
  explicit Uploads(std::size_t most, std::size_t per_window = 4) : most_(most), per_window_(per_window) {}

  // Appends a piece at `offset`, which must be where the upload ends so far
  // (0 starts it anew). Gives the sentence for a refused piece, or nothing.
  std::optional<std::string> append(std::string_view label, std::string_view token, std::uint64_t offset,
                                    const std::uint8_t* data, std::size_t size);

  // The upload's bytes, given once; nothing for an unknown token.
  std::optional<Bytes> take(std::string_view label, std::string_view token);

  // Drops what a closed window left.
  void forget_window(std::string_view label);

  static bool valid_token(std::string_view token);

 private:
  struct Entry {
    std::string label;
    std::string token;
    Bytes bytes;
  };
  std::list<Entry>::iterator find(std::string_view label, std::string_view token);

  std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::size_t most_;
  std::size_t per_window_;
};

}  // namespace mirn
