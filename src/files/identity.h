#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirn {

// Percent-decodes a header value ("%" and two hex digits become that byte);
// when the result is not valid UTF-8 the value is kept as it stands.
std::string decode_header(std::string_view value);

// Whether the text holds a C0 control character (U+0000 to U+001F). A path
// given as such text is refused: the system would cut it at a NUL.
bool has_control_character(std::string_view text);

// Strict UTF-8 validity (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The path as text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The file name of a path; the whole path when it has none ("/").
std::string display_name(const std::filesystem::path& path);

// Joins a relative path to `base`, then takes the canonical form (links
// resolved); when the file does not exist, normalises by components.
std::filesystem::path resolve_path(const std::filesystem::path& path, const std::filesystem::path& base);

// File names are case-sensitive here: two resolved paths name the same
// document when their texts are equal.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// FNV-1a 64 over the text `same_file` compares, as 16 lower-case hex digits.
std::string path_key(const std::filesystem::path& path);

}  // namespace mirn
