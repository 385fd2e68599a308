#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/records.h"
#include "files/kept_copies.h"

namespace mirn {

inline constexpr std::size_t kRecentLimit = 10;

// Newest first, as lossless path texts; a missing or damaged file reads as an empty list.
std::vector<std::string> read_recent();

// Failures to read or write the list are silent.
void note_recent(const std::filesystem::path& path);
std::vector<RecentEntry> recent_list();
void recent_remove(const std::filesystem::path& path);
void recent_clear();

}  // namespace mirn
