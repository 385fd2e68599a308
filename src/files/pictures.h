#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/records.h"

namespace mirn {

inline constexpr std::uint64_t kPictureStoreLimit = 41'943'040;  // 40 MiB
inline constexpr std::uint64_t kPictureShowLimit = 26'214'400;   // 25 MiB, the reading view's

// Control characters and the characters Windows refuses in names become "-".
std::string safe_file_name(std::string_view name);
// The file name a picture is stored under before numbering: "stem.ext".
std::string picture_file_name(std::string_view name);
// The folder beside a document: its stem + ".assets".
std::filesystem::path pictures_folder(const std::filesystem::path& document);
std::string escape_link(std::string_view text);

// Throws Failure with the user's sentence.
SavedPicture save_picture(const std::filesystem::path& document, std::string_view name, std::string_view bytes);

// A picture reference of the live preview as a path on this computer, or nothing.
std::optional<std::filesystem::path> resolve_local_picture(const std::filesystem::path& folder,
                                                           std::string_view reference);
// Throws Failure with the live preview's sentences.
std::string read_picture_file(const std::filesystem::path& path);

// The reading view's and the exports' read: stricter limits and a content check.
// `folder` is the document's folder, absent for a document without a file.
std::string read_picture(const std::optional<std::filesystem::path>& folder, std::string_view reference);

}  // namespace mirn
