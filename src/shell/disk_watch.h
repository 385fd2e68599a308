#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/window_shell.h"
#include "files/fs_primitives.h"
#include "shell/shell_state.h"

namespace mirn {

// What a folder watch reports: the final components of the paths one change
// touched, or that the watch lost track (an error, or a queue that overflowed)
// and everything must be looked at again.
struct FolderNotice {
  std::vector<std::string> names;
  bool rescan = false;
  // The folder itself was removed, moved or unmounted: this watch sees no more.
  bool folder_gone = false;
};

// The platform's watch of one folder's direct entries.
class FolderWatch {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~FolderWatch() = default;
  // Blocks until notices arrive (possibly several at once) or `until` passes
  // (an empty list). Nothing once closed.
  virtual std::optional<std::vector<FolderNotice>> wait(std::optional<Clock::time_point> until) = 0;
  // Any thread; wakes a waiting `wait` for good.
  virtual void close() = 0;
};

// Gives nothing when the folder cannot be watched.
using FolderWatchOpener = std::function<std::unique_ptr<FolderWatch>(const std::filesystem::path& folder)>;

// FNV-1a 64, one byte at a time, XOR-ed with the byte count.
std::uint64_t change_fingerprint(std::string_view bytes);

// Whether a notice may concern the file named `file_name`.
bool notice_concerns(const FolderNotice& notice, const std::string& file_name);

enum class CheckResult { Done, Deferred };

struct DiskWatchTiming {
  std::chrono::milliseconds quiet{250};     // after the last notice of a burst
  std::chrono::milliseconds longest{1000};  // after the first one
  std::chrono::milliseconds retry{100};     // while the host saves the file
  int checks = 101;                         // in all, before a round is dropped
};

// What the watcher threads share; outlives every handle made from it.
struct DiskWatchContext {
  WindowTable& shell;
  WindowShell& windows;
  FolderWatchOpener open_folder;
  // Reads the whole file; a seam for measuring and for slow disks in tests.
  std::function<fsp::Read(const std::filesystem::path&, std::string&, std::uint64_t limit)> read;
  DiskWatchTiming timing;
};

// Compares the file with what the window's entry knows and tells its page.
CheckResult disk_check(DiskWatchContext& context, const std::string& label, const std::filesystem::path& path);

// Nothing when the path has no folder or no file name, or the folder cannot
// be watched. Dropping the handle ends its thread before it returns.
std::shared_ptr<WatchHandle> start_watching(DiskWatchContext& context, const std::string& label,
                                            const std::filesystem::path& path);

}  // namespace mirn
