#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirn {

// Percent-decodes a header value ("%" and two hex digits become that byte);
// when the result is not valid UTF-8 the value is kept as it stands.
std::string decode_header(std::string_view value);
// As decode_header, but the bytes stand even when they are not UTF-8: a file
// name on this system is bytes.
std::string percent_decode(std::string_view value);

// Whether the text holds a C0 control character (U+0000 to U+001F). A path
// given as such text is refused: the system would cut it at a NUL.
bool has_control_character(std::string_view text);

// Strict UTF-8 validity (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The length of the valid UTF-8 sequence at `at`, or 0.
int utf8_sequence_length(std::string_view bytes, std::size_t at);

// The path as text to be read, invalid sequences replaced by U+FFFD. Two
// names can give the same text: it never names a file.
std::string path_text(const std::filesystem::path& path);

// Text that any bytes survive, for a path that comes back to the host (from
// the page, recent.json, a draft's record, a second launch). Valid UTF-8
// stays as it is; each byte of an invalid sequence becomes the private-use
// character U+F700 + byte (U+F780 to U+F7FF), and so does each byte of such
// a character in the name itself, so decoding is exact.
std::string lossless_text(std::string_view bytes);
std::string bytes_from_lossless_text(std::string_view text);
std::string lossless_path_text(const std::filesystem::path& path);
std::filesystem::path path_from_lossless_text(std::string_view text);

// The file name of a path; the whole path when it has none ("/").
std::string display_name(const std::filesystem::path& path);

// Joins a relative path to `base`, then takes the canonical form (links
// resolved); when the file does not exist, normalises by components.
std::filesystem::path resolve_path(const std::filesystem::path& path, const std::filesystem::path& base);

// File names are case-sensitive bytes here: two resolved paths name the same
// document when they are the same bytes.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// FNV-1a 64 over the path's lossless text, as 16 lower-case hex digits: the
// UTF-8 of the path when it has nothing else.
std::string path_key(const std::filesystem::path& path);

}  // namespace mirn
