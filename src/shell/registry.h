#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/single_instance.h"
#include "base/window_shell.h"
#include "shell/shell_state.h"

namespace mirn {

// Which window holds which document, and the windows a launch opens.
class Registry {
 public:
  struct Hooks {
    // Starts watching a document for its window; may give nothing.
    std::function<std::shared_ptr<WatchHandle>(const std::string& label, const std::filesystem::path&)> watch;
    std::function<void(const std::string&)> diagnostic;
    std::function<std::uint64_t()> now_ms;
    // Runs work away from the main thread (stopping a watcher, writing
    // window.json); without it the work runs at once.
    std::function<void(std::function<void()>)> background;
    // Notes an opened or saved document in the desktop's recent files too; any thread.
    std::function<void(const std::filesystem::path&)> desktop_recent;
  };

  Registry(WindowTable& table, WindowShell& windows, Hooks hooks);

  WindowTable& table() { return table_; }

  // Main thread. Throws Failure("A new window could not be opened ({reason}).").
  std::string open_window(BootRecord record);
  // Main thread.
  void open_or_focus(const std::filesystem::path& path);
  // Any thread: shows the window on the main thread.
  void bring_forward(const std::string& label);

  std::optional<std::string> window_holding(const std::filesystem::path& path);
  std::optional<std::filesystem::path> path_of(const std::string& label);
  DocumentMeta adopt_document(const std::string& label, const std::filesystem::path& path, std::string bytes);
  // A file named at launch that could not be opened: its sentence goes to the
  // error output too, for whoever started Mirn from a terminal.
  void report_unopened(const std::string& label, const std::filesystem::path& path, const std::string& sentence);

  BootPayload window_boot(const std::string& label);
  std::shared_ptr<const std::string> document_bytes(const std::string& label);
  void set_dirty(const std::string& label, bool dirty);
  // The window's file as read again: in step, clean. Throws "This window has closed.".
  std::shared_ptr<const std::string> record_reload(const std::string& label, std::string bytes, bool readonly);

  // Saving, around the write itself.
  struct SaveStart {
    std::optional<std::filesystem::path> path;
    std::shared_ptr<const std::string> disk_bytes;
  };
  SaveStart save_snapshot(const std::string& label);
  // Throws Failure when another window shows the target; else sets the flag.
  void begin_save(const std::string& label, const std::filesystem::path& target);
  // Clears the flag; on success records the new file. Throws "This window has closed.".
  DocumentMeta finish_save(const std::string& label, const std::filesystem::path& target, std::string bytes);
  void abandon_save(const std::string& label);

  // Start-up and second launches (main thread).
  void start(const std::vector<std::string>& args, const std::string& cwd);
  void handle(const Handover& handover);

  // Main thread. Asks every window, one at a time, whether it may close, and
  // closes them all only when each has agreed; one refusal closes none.
  void quit();

  // The shell's window events.
  void window_destroyed(const std::string& label);
  void note_geometry(const WindowSample& sample);

  std::string untitled_draft_id();
  std::uint64_t now_ms() const { return hooks_.now_ms(); }

  // Drafts of a window (immediate commands).
  struct DraftOwner {
    std::string id;
    std::optional<std::string> path;  // as text
  };
  std::optional<DraftOwner> draft_owner(const std::string& label);
  // The window's next drafts replace the taken one when it holds the same file.
  void take_draft(const std::string& label, const DraftMeta& taken);
  // Deletes the window's draft while the entry stays locked.
  void discard_draft(const std::string& label);

 private:
  WindowEntry fresh_entry();
  void note(const std::string& line) const;
  // Mirn's recent list and the desktop's.
  void remember(const std::filesystem::path& path);

  struct QuitRun {
    std::vector<std::string> labels;
    std::size_t next = 0;  // the window being asked
    std::uint64_t question = 0;
  };
  void ask_next(const std::shared_ptr<QuitRun>& run);
  void answered(const std::shared_ptr<QuitRun>& run, std::uint64_t question, bool yes);
  // Main thread only.
  std::shared_ptr<QuitRun> quit_;

  WindowTable& table_;
  WindowShell& windows_;
  Hooks hooks_;
};

}  // namespace mirn
