#include "shell/disk_watch.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/diagnostic.h"
#include "files/documents.h"
#include "files/identity.h"
#include "files/kept_copies.h"

namespace mirn {

namespace fs = std::filesystem;

std::uint64_t change_fingerprint(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash ^ static_cast<std::uint64_t>(bytes.size());
}

bool notice_concerns(const FolderNotice& notice, const std::string& file_name) {
  if (notice.rescan) return true;
  for (const auto& name : notice.names)
    if (same_file(fs::path(name), fs::path(file_name))) return true;
  return false;
}

namespace {

Json disk_event(const char* kind, bool readonly, const std::optional<fs::path>& copy, bool too_large,
                bool folder_gone) {
  Json event = Json::object();
  event["kind"] = kind;
  event["readonly"] = readonly;
  // Sent back by the page to show the copy.
  event["copy"] = copy ? Json(lossless_path_text(*copy)) : Json(nullptr);
  if (too_large) event["tooLarge"] = true;
  if (folder_gone) event["folderGone"] = true;
  return event;
}

WindowEntry* entry_for(WindowTable& shell, const std::string& label, const fs::path& path) {
  auto it = shell.registry.find(label);
  if (it == shell.registry.end() || !it->second.path || !same_file(*it->second.path, path)) return nullptr;
  return &it->second;
}

}  // namespace

CheckResult disk_check(DiskWatchContext& context, const std::string& label, const fs::path& path) {
  std::string bytes;
  // Never more than a document can hold: a file grown past it is reported
  // as changed, without a copy (the outside version stays on disk).
  const fsp::Read read =
      context.read ? context.read(path, bytes, kMaxDocumentBytes) : fsp::read_whole(path, bytes, kMaxDocumentBytes);
  const bool too_large = read == fsp::Read::TooLarge;
  if (too_large) bytes.clear();
  const bool protect = is_write_protected(path);

  // The comparison and the fingerprint run outside the lock: a 64 MiB file
  // would otherwise stall every command for their length.
  std::shared_ptr<const std::string> known;
  {
    std::lock_guard lock(context.shell.registry_lock);
    WindowEntry* e = entry_for(context.shell, label, path);
    if (!e) return CheckResult::Done;
    if (e->saving) return CheckResult::Deferred;
    known = e->disk_bytes;
  }
  const bool ok = read == fsp::Read::Ok;
  bool same = ok && *known == bytes;
  std::optional<std::uint64_t> fingerprint;
  if (ok && !same) fingerprint = change_fingerprint(bytes);
  // Its content cannot be held, so its size stands for it.
  if (too_large) fingerprint = ~change_fingerprint(std::to_string(fsp::status(path).size));

  struct Pending {
    const char* kind;
    bool readonly;
    bool with_copy;
  };
  std::vector<Pending> events;
  {
    std::lock_guard lock(context.shell.registry_lock);
    WindowEntry* e = entry_for(context.shell, label, path);
    if (!e) return CheckResult::Done;
    if (e->saving) return CheckResult::Deferred;
    if (ok && e->disk_bytes != known) same = *e->disk_bytes == bytes;  // reloaded or saved meanwhile
    if (read == fsp::Read::Missing) {
      if (e->disk_state != DiskState::Deleted) {
        e->disk_state = DiskState::Deleted;
        events.push_back({"deleted", false, false});
      }
    } else if (ok && same) {
      if (e->disk_state != DiskState::InStep) {
        e->disk_state = DiskState::InStep;
        events.push_back({"same", protect, false});
      }
    } else if (ok || too_large) {
      const std::uint64_t fp = fingerprint ? *fingerprint : change_fingerprint(bytes);
      if (e->disk_state != DiskState::Changed || e->change_fingerprint != fp) {
        e->disk_state = DiskState::Changed;
        e->change_fingerprint = fp;
        events.push_back({"changed", protect, e->dirty && !too_large});
      }
    }
    if (e->disk_state != DiskState::Deleted && protect != e->readonly) {
      e->readonly = protect;
      events.push_back({"readonly", protect, false});
    }
  }

  for (const auto& ev : events) {
    std::optional<fs::path> copy;
    if (ev.with_copy) {
      // Kept after the lock is released: writing and flushing up to 64 MiB
      // must not hold up every other window's commands.
      try {
        copy = keep_copy(path, bytes, "disk");
      } catch (const std::exception&) {
        // the page is told all the same, without a copy
      }
    }
    try {
      context.windows.emit(
          label, "mirn-disk",
          disk_event(ev.kind, ev.readonly, copy, too_large && std::string_view(ev.kind) == "changed",
                     std::string_view(ev.kind) == "deleted" && !fsp::status(path.parent_path()).is_folder));
    } catch (const std::exception& e) {
      diagnostic(std::string("The page was not told of a change on disk: ") + e.what());
    }
  }
  return CheckResult::Done;
}

namespace {

class Watcher : public WatchHandle {
 public:
  using Clock = FolderWatch::Clock;

  Watcher(DiskWatchContext& context, std::string label, fs::path path, std::unique_ptr<FolderWatch> folder)
      : context_(context),
        label_(std::move(label)),
        path_(std::move(path)),
        name_(path_.filename().string()),
        folder_(std::move(folder)) {
    thread_ = std::thread([this] { run(); });
  }

  ~Watcher() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      folder_->close();
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  enum class Wait { Notice, TimedOut, Closed };

  // Notices about other files are skipped without ending the wait early.
  Wait next(std::optional<Clock::time_point> until) {
    for (;;) {
      auto got = folder_->wait(until);
      if (!got) return Wait::Closed;
      for (const auto& notice : *got)
        if (notice.folder_gone) folder_gone_ = true;
      for (const auto& notice : *got)
        if (notice_concerns(notice, name_)) return Wait::Notice;
      if (until && Clock::now() >= *until) return Wait::TimedOut;
    }
  }

  // False when the handle was dropped meanwhile.
  bool pause(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, span, [this] { return stopping_; });
  }

  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void run() {
    const DiskWatchTiming& t = context_.timing;
    for (;;) {
      if (next(std::nullopt) == Wait::Closed) return;
      const auto first = Clock::now();
      auto last = first;
      for (;;) {
        const auto until = std::min(last + t.quiet, first + t.longest);
        if (Clock::now() >= until) break;
        const Wait w = next(until);
        if (w == Wait::Closed) return;
        if (w == Wait::TimedOut) break;
        last = Clock::now();
      }
      check_round();
      if (folder_gone_ && !watch_again()) return;
    }
  }

  void check_round() {
    const DiskWatchTiming& t = context_.timing;
    for (int n = 1; n <= t.checks; ++n) {
      if (stopping()) return;
      if (disk_check(context_, label_, path_) == CheckResult::Done) break;
      if (n < t.checks && !pause(t.retry)) return;
    }
  }

  // The folder was replaced (moved away and made again, say): the old watch
  // sees nothing more, so a new one is set on the path, as soon as there is
  // a folder there again, and the file is looked at once more. False when
  // the handle was dropped meanwhile.
  bool watch_again() {
    for (;;) {
      std::unique_ptr<FolderWatch> fresh = context_.open_folder(path_.parent_path());
      if (fresh) {
        std::unique_ptr<FolderWatch> old;
        {
          std::lock_guard lock(mutex_);
          if (stopping_) return false;
          old = std::exchange(folder_, std::move(fresh));
        }
        old.reset();
        folder_gone_ = false;
        check_round();
        return !stopping();
      }
      if (!pause(context_.timing.longest)) return false;
    }
  }

  DiskWatchContext& context_;
  const std::string label_;
  const fs::path path_;
  const std::string name_;
  std::unique_ptr<FolderWatch> folder_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool folder_gone_ = false;  // the watcher thread's own
  std::thread thread_;
};

}  // namespace

std::shared_ptr<WatchHandle> start_watching(DiskWatchContext& context, const std::string& label, const fs::path& path) {
  if (!path.has_filename() || !path.has_parent_path() || !context.open_folder) return nullptr;
  std::unique_ptr<FolderWatch> folder = context.open_folder(path.parent_path());
  if (!folder) return nullptr;
  try {
    return std::make_shared<Watcher>(context, label, path, std::move(folder));
  } catch (const std::system_error&) {
    return nullptr;  // no thread to be had: the window goes unwatched
  }
}

}  // namespace mirn
