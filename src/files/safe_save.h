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

// Lets a test act between the flush of the temporary file and the second
// on-disk check.
struct SaveSeams {
  std::function<void()> before_second_check;
};

// Writes `bytes` to `target` through a temporary ".mirn-XXXXXX.tmp" beside it:
// checked, flushed, checked again and renamed into place. On any failure the
// target is untouched, the temporary file is gone, and Failure carries the
// sentence. Writes nothing when the target already holds exactly the bytes
// and they equal the reference.
void save_safely(const std::filesystem::path& target, std::string_view bytes,
                 const std::optional<std::string_view>& reference, const SaveSeams* seams = nullptr);

}  // namespace mirn
