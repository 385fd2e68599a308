#include "files/documents.h"

#include <cstring>

#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/identity.h"

namespace mirn {

namespace {

constexpr const char* kNotUnicode = "This file is not UTF-8 or UTF-16. It has not been changed.";
constexpr const char* kIncomplete = "This UTF-16 file is incomplete. It has not been changed.";
constexpr const char* kDamaged = "This UTF-16 file has damaged characters. It has not been changed.";

// Walks the code units after the mark; `hi` and `lo` are the byte offsets of
// each unit's high and low byte.
bool utf16_ok(const unsigned char* p, std::size_t units, int hi, int lo) {
  std::size_t i = 0;
  while (i < units) {
    // Most text has no surrogates: skip four units at a time while none is near.
    while (i + 4 <= units) {
      const unsigned char* q = p + 2 * i;
      if (((q[hi] & 0xF8) == 0xD8) | ((q[hi + 2] & 0xF8) == 0xD8) | ((q[hi + 4] & 0xF8) == 0xD8) |
          ((q[hi + 6] & 0xF8) == 0xD8))
        break;
      i += 4;
    }
    if (i >= units) break;
    const unsigned unit = (unsigned(p[2 * i + hi]) << 8) | p[2 * i + lo];
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;
    } else if (unit <= 0xDBFF) {
      if (i + 1 >= units) return false;
      const unsigned next = (unsigned(p[2 * i + 2 + hi]) << 8) | p[2 * i + 2 + lo];
      if (next < 0xDC00 || next > 0xDFFF) return false;
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

Encoding check_encoding(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) {
    const bool big = p[0] == 0xFE;
    if (bytes.size() % 2 != 0) throw Failure(kIncomplete);
    if (!utf16_ok(p + 2, (bytes.size() - 2) / 2, big ? 0 : 1, big ? 1 : 0)) throw Failure(kDamaged);
    return big ? Encoding::Utf16BE : Encoding::Utf16LE;
  }
  if (!is_valid_utf8(bytes)) throw Failure(kNotUnicode);
  return Encoding::Utf8;
}

std::string read_document(const std::filesystem::path& path) {
  const std::string name = display_name(path);
  std::string bytes;
  // One open decides it all: the kind and size come from the descriptor that
  // is then read, so a FIFO or device is refused before anything waits on it,
  // and the limit holds even for a file that grows while it is read.
  switch (fsp::read_whole(path, bytes, kMaxDocumentBytes)) {
    case fsp::Read::Ok:
      break;
    case fsp::Read::Missing:
      throw Failure(name + " could not be found.");
    case fsp::Read::Unavailable:
      throw Failure(name + " could not be opened.");
    case fsp::Read::Folder:
      throw Failure(name + " is a folder, not a document.");
    case fsp::Read::NotFile:
    case fsp::Read::Failed:
      throw Failure(name + " could not be read.");
    case fsp::Read::TooLarge:
      throw Failure("Mirn opens files up to 64 MB.");
  }
  check_encoding(bytes);
  return bytes;
}

bool is_write_protected(const std::filesystem::path& path) {
  return fsp::write_protected(path);
}

}  // namespace mirn
