#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirn {

inline constexpr std::uint64_t kMaxDocumentBytes = 67'108'864;  // 64 MiB

enum class Encoding { Utf8, Utf16LE, Utf16BE };

// One pass, no decoded copy. Throws Failure with the sentence on refusal.
Encoding check_encoding(std::string_view bytes);

// The whole file, checked for size, kind and encoding. Throws Failure.
std::string read_document(const std::filesystem::path& path);

// Whether the file is write-protected: no write permission bit, or this user
// may not write it. A failed query counts as not protected.
bool is_write_protected(const std::filesystem::path& path);

}  // namespace mirn
