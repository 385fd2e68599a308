#pragma once

#include <filesystem>
#include <memory>

#include "shell/disk_watch.h"

namespace mirn::platform {

// inotify on one folder, not recursive; nothing when it cannot be set up.
std::unique_ptr<FolderWatch> open_inotify_watch(const std::filesystem::path& folder);

}  // namespace mirn::platform
