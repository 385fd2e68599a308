#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirn {

// The per-user folder of the host's own state; resolved on every call.
std::filesystem::path data_folder();

// Whether what the data folder holds may be believed: always for the
// per-user folder; the fallback in the shared temporary folder only while it
// is this user's own and closed to everyone else.
bool data_folder_trusted();

// Creates `folder` (inside the data folder) and any missing folder above it;
// the fallback data folder only as this user's private folder.
bool make_data_subfolder(const std::filesystem::path& folder);

// The host's own small state files are far below this; anything larger is damaged.
inline constexpr std::uint64_t kDataFileLimit = 1 << 20;  // 1 MiB

// One of the data folder's own state files (window.json, recent.json, a
// draft's record): a regular file read without waiting on it, of at most
// kDataFileLimit bytes. Nothing when it is missing, is not such a file, or
// cannot be read; the next write replaces it.
std::optional<std::string> read_data_file(const std::filesystem::path& path);

// Replaces `path` (inside the data folder) with exactly `bytes`, atomically:
// a temporary ".tmp" + six letters or digits beside it, flushed, renamed.
// Throws Failure with "No data folder.", "Mirn could not create its data
// folder." or "Mirn could not write to its data folder.".
void write_data_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace mirn
