#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/records.h"

namespace mirn {

enum class DiskState { InStep = 0, Changed = 1, Deleted = 2 };

// A running watch of one document's file; destroying it stops its thread.
class WatchHandle {
 public:
  virtual ~WatchHandle() = default;
};

// The host's record of one window that has booted.
struct WindowEntry {
  std::optional<std::filesystem::path> path;
  // Never null; shared so that handing them to the page copies nothing.
  std::shared_ptr<const std::string> disk_bytes = std::make_shared<const std::string>();
  std::string draft_id;
  DiskState disk_state = DiskState::InStep;
  std::uint64_t change_fingerprint = 0;
  std::shared_ptr<WatchHandle> watcher;
  bool dirty = false;
  bool saving = false;
  bool readonly = false;
  // The file its launch named, until the page has opened it or failed to.
  std::optional<std::filesystem::path> asked;

  // The page's text is the file's `bytes` now: read, reloaded or just saved.
  void in_step_with(std::shared_ptr<const std::string> bytes, bool is_readonly) {
    disk_bytes = std::move(bytes);
    disk_state = DiskState::InStep;
    change_fingerprint = 0;
    dirty = false;
    readonly = is_readonly;
  }
};

// Prepared for a window before it exists; taken by its first boot.
struct BootRecord {
  std::optional<std::filesystem::path> path;
  std::optional<std::string> error;
  std::optional<DraftMeta> restore;
  bool startup = false;
  bool take_restore = false;
};

// Remembered window placement.
struct Geometry {
  int x = 0, y = 0;
  double width = 0, height = 0;  // inner size
  bool maximized = false;
};

// The windows and what the host knows of each, shared by every thread. Each
// lock is held only for a lookup or an update, and no code holds two of them
// at once.
struct WindowTable {
  std::mutex registry_lock;
  std::map<std::string, WindowEntry> registry;

  std::mutex pending_lock;
  std::map<std::string, BootRecord> pending;

  std::mutex geometry_lock;
  std::optional<Geometry> geometry;

  // Numbers window labels and untitled draft ids alike.
  std::atomic<std::uint32_t> sequence{0};
  std::uint32_t next_sequence() { return sequence.fetch_add(1); }
};

}  // namespace mirn
