#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirn {

inline constexpr std::size_t kKeptCopiesLimit = 20;

// The folder of kept copies inside the data folder.
std::filesystem::path copies_folder();

// Whether `path` lies in the folder of kept copies, component by component.
bool in_copies_folder(const std::filesystem::path& path);

// A UTC time as the data folder names files by it: 20250301-140509-027.
std::string time_stamp(std::chrono::system_clock::time_point when);

// The copy's name without a clash counter: UTC time stamp, "-", tag and the
// document's extension, e.g. 20250301-140509-027-mine.md; without a tag,
// 20250301-140509-027.md.
std::string copy_name(std::chrono::system_clock::time_point when, std::string_view tag,
                      const std::filesystem::path& document, unsigned counter = 1);

// Keeps `bytes` as a new copy of `document` and trims its folder to the
// newest copies. Throws Failure("Mirn could not keep a copy in its data folder.").
std::filesystem::path keep_copy(const std::filesystem::path& document, std::string_view bytes, std::string_view tag,
                                std::chrono::system_clock::time_point when);
std::filesystem::path keep_copy(const std::filesystem::path& document, std::string_view bytes, std::string_view tag);

}  // namespace mirn
