#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirn {

// Whether the target exists; with reference bytes, also that its content is
// still exactly them. Throws Failure.
bool check_on_disk(const std::filesystem::path& target, const std::optional<std::string_view>& reference);

// Removes what saves killed midway left in `folder`: regular files named
// exactly ".mirn-" + six letters or digits + ".tmp", last written before
// `older_than`. Anything else there, links and folders included, stays.
void remove_stale_save_temporaries(const std::filesystem::path& folder, std::filesystem::file_time_type older_than);
// As above for temporaries unchanged for a minute: a save still running keeps
// writing (or has just made) its own, so it is always newer than that.
void remove_stale_save_temporaries(const std::filesystem::path& folder);

// Lets a test act between the flush of the temporary file and the second
// on-disk check.
struct SaveSeams {
  std::function<void()> before_second_check;
};

// Writes `bytes` to `target` through a temporary ".mirn-XXXXXX.tmp" beside it:
// checked, flushed, checked again and renamed into place. On any failure the
// target is untouched, the temporary file is gone, and Failure carries the
// sentence. Writes nothing when the target already holds exactly the bytes
// and they equal the reference. `replacing` runs once the target is known to
// exist, to hold exactly the reference (when one is given) and to differ from
// `bytes`: the moment to keep what is replaced. It runs on a thread of its own
// beside the writing of the temporary file, and is done before the rename.
void save_safely(const std::filesystem::path& target, std::string_view bytes,
                 const std::optional<std::string_view>& reference, const SaveSeams* seams = nullptr,
                 const std::function<void()>& replacing = {});

}  // namespace mirn
