#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn {

// Every save that replaces a file's bytes first keeps the bytes it replaces,
// one file per version in history/<path_key>/, named by the time it was kept.
// A version file is complete or absent: it is written under a temporary name
// and only then given its own, never over another.

using VersionClock = std::chrono::system_clock;

inline constexpr std::uint64_t kHistoryDocumentLimit = 200ull << 20;  // per document
inline constexpr std::uint64_t kHistoryTotalLimit = 2ull << 30;       // in all
inline constexpr std::uint64_t kHistoryLargeDocument = 64ull << 20;   // kept at most once a minute

std::filesystem::path history_folder();

struct KeptVersion {
  std::filesystem::path path;
  VersionClock::time_point when;
  std::uint64_t size = 0;
};

// The versions kept of `document` (its path_key), newest first.
std::vector<KeptVersion> list_versions(const std::filesystem::path& document);
std::vector<KeptVersion> list_versions_in(const std::filesystem::path& folder);

// Which of the versions (newest first) thinning keeps at `now`: every one of
// the last hour, then the newest of each hour for a day, of each day for a
// month and of each week beyond; then the newest up to `limit` bytes.
std::vector<bool> versions_kept(const std::vector<KeptVersion>& newest_first, VersionClock::time_point now,
                                std::uint64_t limit = kHistoryDocumentLimit);

// Keeps `replaced` as the newest version of `document` and thins its
// versions, then all versions to the total limit. Nothing is kept when
// `replaced` equals the newest version, or when a large document was kept
// less than a minute ago. Gives the new version's path, or nothing when none
// was needed. Throws Failure with the reason in a sentence of its own.
std::optional<std::filesystem::path> keep_version(const std::filesystem::path& document, std::string_view replaced,
                                                  VersionClock::time_point now = VersionClock::now());

// The version of `document` named `id` (a name list_versions gave), or nothing.
std::optional<KeptVersion> find_version(const std::filesystem::path& document, std::string_view id);

// Removes every version kept of `document` and its folder; drafts and kept
// copies live elsewhere and stay. Throws Failure.
void forget_versions(const std::filesystem::path& document);

// The user's sentence for a version that could not be kept.
std::string version_not_kept(std::string_view reason);

}  // namespace mirn
