/*
 * Holds what the host knows of each window: its document's path and bytes, its draft id, its
 * unsaved mark and its folder watcher. open_window leaves a boot record that window_boot collects
 * once; adopt_document then ties a file to the window, and window_destroyed clears its entry away.
 * A save runs from save_snapshot and begin_save to finish_save or abandon_save. Quitting asks the
 * windows one after another and closes them when none objects. The registry, the pending records
 * and the geometry each have their own lock, and a replaced watcher is let go after the registry
 * lock is released.
 */
#include "shell/registry.h"

#include <mutex>

#include "base/app_info.h"
#include "bridge/startup.h"
#include "files/documents.h"
#include "files/drafts.h"
#include "files/failure.h"
#include "files/identity.h"
#include "shell/geometry.h"
#include "shell/recent.h"

namespace mirn {

namespace fs = std::filesystem;

Registry::Registry(WindowTable& table, WindowShell& windows, Hooks hooks)
    : table_(table), windows_(windows), hooks_(std::move(hooks)) {
  if (!hooks_.now_ms) {
    hooks_.now_ms = [] {
      auto now = std::chrono::system_clock::now().time_since_epoch();
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
      // A clock set before 1970 gives a negative count, which would turn into a huge number as an
      // unsigned value.
      return ms < 0 ? std::uint64_t(0) : std::uint64_t(ms);
    };
  }
}

void Registry::note(const std::string& line) const {
  if (hooks_.diagnostic) hooks_.diagnostic(line);
}

void Registry::remember(const fs::path& path) {
  note_recent(path);
  // Kept copies are Mirn's own files, in no recent list.
  if (hooks_.desktop_recent && !in_copies_folder(path)) hooks_.desktop_recent(path);
}

namespace {

// A sentence that names a file may hold any byte but NUL: control
// characters are written as escapes, so that it stays one line.
std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters;
    // as unsigned they pass through, so UTF-8 text stays whole. Byte 0x1b has the halves 1 and 11
    // and is written as \x1b.
    const auto u = static_cast<unsigned char>(c);
    if (u == '\n')
      out += "\\n";
    else if (u == '\t')
      out += "\\t";
    else if (u == '\r')
      out += "\\r";
    else if (u < 0x20 || u == 0x7f)
      out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
    else
      out += c;
  }
  return out;
}

}  // namespace

void Registry::report_unopened(const std::string& label, const fs::path& path, const std::string& sentence) {
  bool asked = false;
  {
    std::lock_guard lock(table_.registry_lock);
    if (auto it = table_.registry.find(label); it != table_.registry.end() && it->second.asked) {
      // Compared with the path the window was started for, so a file the writer picks later is not
      // reported. The mark is cleared either way, so a second failure stays quiet.
      asked = same_file(*it->second.asked, path);
      it->second.asked.reset();
    }
  }
  if (asked) note(one_line(sentence));
}

std::string Registry::untitled_draft_id() {
  // The sequence number keeps two windows made in the same millisecond apart. adopt_document knows
  // an untitled draft by the "u-" in front.
  return "u-" + std::to_string(hooks_.now_ms()) + "-" + std::to_string(table_.next_sequence());
}

WindowEntry Registry::fresh_entry() {
  WindowEntry e;
  e.draft_id = untitled_draft_id();
  return e;
}

std::string Registry::open_window(BootRecord record) {
  const std::string label = app::kLabelPrefix + std::to_string(table_.next_sequence());
  {
    std::lock_guard lock(table_.pending_lock);
    // Stored before the window exists, because its page may ask for the record through window_boot
    // as soon as it runs.
    table_.pending[label] = std::move(record);
  }
  std::optional<Geometry> remembered;
  {
    std::lock_guard lock(table_.geometry_lock);
    remembered = table_.geometry;
  }
  // Counted before the new window is made, so the first one gets 0 and is not shifted.
  const int open_count = static_cast<int>(windows_.window_labels().size());
  const Placement placement = place_new_window(remembered, open_count, windows_.monitors());
  try {
    windows_.open_window(label, placement);
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(table_.pending_lock);
      // No page will come to collect this record, so it is taken back before the failure is passed
      // on.
      table_.pending.erase(label);
    }
    note(std::string(app::kName) + ": window " + label + " failed: " + e.what());
    throw Failure(std::string("A new window could not be opened (") + e.what() + ").");
  }
  return label;
}

void Registry::bring_forward(const std::string& label) {
  windows_.run_on_main([this, label] {
    try {
      windows_.bring_forward(label);
    } catch (const WindowError&) {
      // the window went away meanwhile: nothing to show
    }
  });
}

void Registry::open_or_focus(const fs::path& path) {
  if (auto label = window_holding(path)) {
    bring_forward(*label);
    return;
  }
  BootRecord record;
  record.path = path;
  open_window(std::move(record));
}

std::optional<std::string> Registry::window_holding(const fs::path& path) {
  // The lock is taken here, so callers must not hold it already.
  std::lock_guard lock(table_.registry_lock);
  for (const auto& [label, entry] : table_.registry)
    if (entry.path && same_file(*entry.path, path)) return label;
  return std::nullopt;
}

std::optional<fs::path> Registry::path_of(const std::string& label) {
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  if (it == table_.registry.end()) return std::nullopt;
  return it->second.path;
}

DocumentMeta Registry::adopt_document(const std::string& label, const fs::path& path, std::string bytes) {
  const bool readonly = is_write_protected(path);
  // Started before the lock is taken; without a hook the window has no watcher.
  std::shared_ptr<WatchHandle> watcher = hooks_.watch ? hooks_.watch(label, path) : nullptr;
  std::shared_ptr<WatchHandle> old_watcher;
  std::optional<std::string> untitled_draft;
  DocumentMeta meta;
  {
    std::lock_guard lock(table_.registry_lock);
    auto it = table_.registry.find(label);
    if (it == table_.registry.end()) it = table_.registry.emplace(label, fresh_entry()).first;
    WindowEntry& e = it->second;
    // Just the draft of a document that never had a file is dropped. A window that already held a
    // file keeps that file's draft on disk, to be offered again.
    if (!e.path && e.draft_id.starts_with("u-")) untitled_draft = e.draft_id;
    e.draft_id = "f-" + path_key(path);
    e.path = path;
    e.asked.reset();
    // The path, the bytes and the watcher change under one lock, so no other thread sees the new
    // path with the old document's bytes.
    e.in_step_with(std::make_shared<const std::string>(std::move(bytes)), readonly);
    old_watcher = std::move(e.watcher);
    e.watcher = std::move(watcher);
    meta = DocumentMeta{lossless_path_text(path), display_name(path), readonly};
  }
  // Files and threads are let go outside the lock.
  if (untitled_draft) delete_draft(*untitled_draft);
  // Dropping the handle waits for its thread to end, and that thread may itself be waiting for the
  // registry lock to compare the file.
  old_watcher.reset();
  remember(path);
  return meta;
}

BootPayload Registry::window_boot(const std::string& label) {
  std::optional<BootRecord> record;
  {
    std::lock_guard lock(table_.pending_lock);
    auto it = table_.pending.find(label);
    if (it != table_.pending.end()) {
      // Taken out for good: a page that boots a second time finds no record, which is how a
      // restart is told from a first start.
      record = std::move(it->second);
      table_.pending.erase(it);
    }
  }
  bool booted_before = false;
  std::optional<fs::path> held;
  std::string draft_id;
  {
    std::lock_guard lock(table_.registry_lock);
    auto it = table_.registry.find(label);
    // A label without an entry is new. One with an entry but no record has booted before, so its
    // path and draft id are copied for use after the lock.
    if (it == table_.registry.end()) {
      table_.registry.emplace(label, fresh_entry());
    } else if (!record) {
      booted_before = true;
      held = it->second.path;
      draft_id = it->second.draft_id;
    }
  }
  BootPayload payload;
  if (booted_before) {
    // The page started again (a reload or a crash of its process): it gets
    // back the document the host holds for it, and its unsaved edits as the
    // draft to offer, never an empty document in front of a held file.
    if (held) payload.path = lossless_path_text(*held);
    for (auto& draft : list_drafts())
      if (draft.id == draft_id) payload.restore = std::move(draft);
    return payload;
  }
  if (record) {
    if (record->path) {
      payload.path = lossless_path_text(*record->path);
      std::lock_guard lock(table_.registry_lock);
      // Remembered so that report_unopened can tell this file from one opened later; a successful
      // open clears it.
      if (auto it = table_.registry.find(label); it != table_.registry.end()) it->second.asked = record->path;
    }
    payload.error = record->error;
    payload.restore = record->restore;
    payload.startup = record->startup;
    // Without a draft in the record there is nothing to take, whatever the flag says.
    payload.take_restore = record->take_restore && record->restore.has_value();
  }
  return payload;
}

std::shared_ptr<const std::string> Registry::document_bytes(const std::string& label) {
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  // An unknown window gets an empty text rather than a null pointer. The bytes are shared and
  // constant, so a caller's copy of the pointer stays valid after the entry moves on to newer
  // ones.
  return it == table_.registry.end() ? std::make_shared<const std::string>() : it->second.disk_bytes;
}

void Registry::set_dirty(const std::string& label, bool dirty) {
  std::lock_guard lock(table_.registry_lock);
  if (auto it = table_.registry.find(label); it != table_.registry.end()) it->second.dirty = dirty;
}

std::shared_ptr<const std::string> Registry::record_reload(const std::string& label, std::string bytes, bool readonly) {
  // Built before the lock, and the same bytes go to the entry and to the page, so both start from
  // one version.
  auto stored = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  if (it == table_.registry.end()) throw Failure("This window has closed.");
  WindowEntry& e = it->second;
  e.in_step_with(stored, readonly);
  return stored;
}

Registry::SaveStart Registry::save_snapshot(const std::string& label) {
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  if (it == table_.registry.end()) return {};
  // Both are read under one lock, so the bytes belong to that path. The save later compares them
  // with what is on disk.
  return {it->second.path, it->second.disk_bytes};
}

void Registry::begin_save(const std::string& label, const fs::path& target) {
  // Refused before the mark is set, so a caller has nothing to undo when this throws. Once it
  // returns, finish_save or abandon_save must clear the mark.
  if (auto holder = window_holding(target); holder && *holder != label)
    throw Failure(display_name(target) + " is open in another Mirn window. Save there, or choose another name.");
  std::lock_guard lock(table_.registry_lock);
  if (auto it = table_.registry.find(label); it != table_.registry.end()) it->second.saving = true;
}

void Registry::abandon_save(const std::string& label) {
  std::lock_guard lock(table_.registry_lock);
  if (auto it = table_.registry.find(label); it != table_.registry.end()) it->second.saving = false;
}

DocumentMeta Registry::finish_save(const std::string& label, const fs::path& target, std::string bytes) {
  const bool readonly = is_write_protected(target);
  std::shared_ptr<WatchHandle> new_watcher;
  {
    // A watcher thread is started outside the lock.
    const auto current = path_of(label);
    // Saving to the same file keeps the running watcher; just a first save or a save under another
    // name needs a new one.
    if (!(current && same_file(*current, target)) && hooks_.watch) new_watcher = hooks_.watch(label, target);
  }
  std::shared_ptr<WatchHandle> old_watcher;
  std::string old_draft, new_draft;
  DocumentMeta meta;
  {
    std::lock_guard lock(table_.registry_lock);
    auto it = table_.registry.find(label);
    // The file is already written by now; only the bookkeeping has no window left to go to.
    if (it == table_.registry.end()) throw Failure("This window has closed.");
    WindowEntry& e = it->second;
    // Cleared together with storing the new bytes, so a watcher that finds the mark gone compares
    // the file with what was just saved.
    e.saving = false;
    if (new_watcher) {
      old_watcher = std::move(e.watcher);
      e.watcher = std::move(new_watcher);
    }
    old_draft = e.draft_id;
    e.path = target;
    e.in_step_with(std::make_shared<const std::string>(std::move(bytes)), readonly);
    e.draft_id = "f-" + path_key(target);
    new_draft = e.draft_id;
    meta = DocumentMeta{lossless_path_text(target), display_name(target), readonly};
  }
  old_watcher.reset();
  // Both ids are cleared. A first save goes from a "u-" id to an "f-" id, and an older draft under
  // the target's own id is out of date now as well.
  delete_draft(old_draft);
  if (new_draft != old_draft) delete_draft(new_draft);
  remember(target);
  return meta;
}

std::optional<Registry::DraftOwner> Registry::draft_owner(const std::string& label) {
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  if (it == table_.registry.end()) return std::nullopt;
  DraftOwner owner{it->second.draft_id, std::nullopt};
  if (it->second.path) owner.path = lossless_path_text(*it->second.path);
  return owner;
}

void Registry::take_draft(const std::string& label, const DraftMeta& taken) {
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  if (it == table_.registry.end()) return;
  std::optional<std::string> path;
  if (it->second.path) path = lossless_path_text(*it->second.path);
  // Compared as texts, and two documents without a file match too. Taking over the id makes later
  // draft writes and the removal after a save reach this same draft.
  if (path == taken.path) it->second.draft_id = taken.id;
}

void Registry::discard_draft(const std::string& label) {
  std::lock_guard lock(table_.registry_lock);
  auto it = table_.registry.find(label);
  // The entry keeps its id, so edits made afterwards are stored under the same one.
  if (it != table_.registry.end()) delete_draft(it->second.draft_id);
}

void Registry::start(const std::vector<std::string>& args, const std::string& cwd) {
  bool opened = false;
  std::vector<fs::path> paths;
  std::string refused;
  for (const auto& d : command_line_documents(args, cwd)) {
    if (d.refusal.empty())
      paths.push_back(resolve_path(d.path, cwd));
    else
      refused = d.refusal;
  }
  for (auto& draft : list_drafts()) {
    BootRecord record;
    if (draft.path) {
      const fs::path file = path_from_lossless_text(*draft.path);
      // A file named on the command line that also has a draft is opened once, by the window that
      // offers the draft.
      std::erase_if(paths, [&](const fs::path& p) { return same_file(p, file); });
      record.path = file;
    }
    record.restore = std::move(draft);
    try {
      open_window(std::move(record));
      opened = true;
    } catch (const Failure&) {
      // written to the error output; the next one is tried
    }
  }
  for (auto& p : paths) {
    BootRecord record;
    record.path = std::move(p);
    try {
      open_window(std::move(record));
      opened = true;
    } catch (const Failure&) {
      // written to the error output; the next one is tried
    }
  }
  // With one good argument and one refused, the document opens and a second window shows the
  // refusal. When several are refused, the last one's sentence is shown.
  if (!opened || !refused.empty()) {
    // An argument that names no local file gets its sentence in a window of
    // its own: a desktop launcher shows no error output.
    BootRecord start;
    start.startup = true;
    if (!refused.empty()) {
      start.error = refused;
      note(one_line(refused));
    }
    try {
      open_window(std::move(start));
    } catch (const Failure&) {
      // open_window has written its line to the error output
    }
  }
}

void Registry::handle(const Handover& handover) {
  const auto documents = command_line_documents(handover.args, handover.cwd);
  std::string refused;
  for (const auto& d : documents)
    if (!d.refusal.empty()) refused = d.refusal;
  // Starting the program again without a document asks for a new window, so this one opens even
  // though others exist.
  if (documents.empty() || !refused.empty()) {
    BootRecord start;
    start.startup = true;
    if (!refused.empty()) {
      start.error = refused;
      note(one_line(refused));
    }
    try {
      open_window(std::move(start));
    } catch (const Failure&) {
      // open_window has written its line to the error output
    }
  }
  for (const auto& d : documents) {
    if (!d.refusal.empty()) continue;
    try {
      open_or_focus(resolve_path(d.path, handover.cwd));
    } catch (const Failure& e) {
      note(std::string(app::kName) + ": " + e.what());
    }
  }
  // Comes after the windows were opened or raised, and an empty id means there is nothing to
  // complete.
  if (!handover.startup_id.empty()) windows_.startup_complete(handover.startup_id);
}

void Registry::note_geometry(const WindowSample& sample) {
  // Held across reading and replacing the value, so two samples arriving together cannot undo each
  // other.
  std::lock_guard lock(table_.geometry_lock);
  table_.geometry = note_move_or_resize(table_.geometry, sample);
}

void Registry::quit() {
  // One quit at a time: a second Ctrl+Q while a question is open changes nothing.
  if (quit_) return;
  auto run = std::make_shared<QuitRun>();
  // Windows without edits first: they answer at once, and the writer meets
  // the questions one after another.
  std::vector<std::string> edited;
  for (const auto& label : windows_.window_labels()) {
    bool dirty = false;
    {
      std::lock_guard lock(table_.registry_lock);
      // A window that has no entry yet counts as one without edits.
      if (auto it = table_.registry.find(label); it != table_.registry.end()) dirty = it->second.dirty;
    }
    (dirty ? edited : run->labels).push_back(label);
  }
  // With A edited and B and C not, the order becomes B, C, A.
  run->labels.insert(run->labels.end(), edited.begin(), edited.end());
  // Set before the first question, because answered ignores an answer whose run is not the current
  // one.
  quit_ = run;
  ask_next(run);
}

void Registry::ask_next(const std::shared_ptr<QuitRun>& run) {
  while (run->next < run->labels.size() && !windows_.has_window(run->labels[run->next])) ++run->next;
  if (run->next == run->labels.size()) {
    quit_.reset();
    for (const auto& label : run->labels) {
      // A window may have closed since it agreed.
      if (!windows_.has_window(label)) continue;
      // The window is destroyed from the callback, after the page has had its "go" step; the
      // answer itself no longer matters.
      windows_.leave_step(label, "go", [this, label](bool) {
        try {
          windows_.destroy(label);
        } catch (const WindowError&) {
          // closed by itself meanwhile: what the quit wanted
        }
      });
    }
    return;
  }
  const std::string label = run->labels[run->next];
  // Each question gets its own number, so a late answer to an earlier one does not match and is
  // dropped.
  const std::uint64_t question = ++run->question;
  // Read afresh, since the writer may have edited or saved while other windows were being asked.
  bool dirty = false;
  {
    std::lock_guard lock(table_.registry_lock);
    if (auto it = table_.registry.find(label); it != table_.registry.end()) dirty = it->second.dirty;
  }
  try {
    // The question is asked in its own window: that one comes to the front.
    if (dirty) windows_.bring_forward(label);
    windows_.leave_step(label, "ask", [this, run, question](bool yes) { answered(run, question, yes); });
  } catch (const WindowError&) {
    // A window that cannot be asked must not block the quit, so it counts as agreeing.
    answered(run, question, true);
  }
}

void Registry::answered(const std::shared_ptr<QuitRun>& run, std::uint64_t question, bool yes) {
  // A window closed while it was asked has answered already.
  if (quit_ != run || run->question != question) return;
  if (yes) {
    ++run->next;
    ask_next(run);
    return;
  }
  quit_.reset();
  // Just the windows before this one have agreed and must be told to stay. If A at index 2 refuses
  // in the order B, C, A, then B and C are told and A is not.
  for (std::size_t i = 0; i < run->next && i < run->labels.size(); ++i) {
    if (!windows_.has_window(run->labels[i])) continue;
    try {
      windows_.leave_step(run->labels[i], "stay", [](bool) {});
    } catch (const WindowError&) {
      // gone meanwhile: nothing of it to keep
    }
  }
}

void Registry::window_destroyed(const std::string& label) {
  if (quit_ && quit_->next < quit_->labels.size() && quit_->labels[quit_->next] == label)
    answered(quit_, quit_->question, true);
  std::shared_ptr<WatchHandle> watcher;
  {
    std::lock_guard lock(table_.registry_lock);
    if (auto it = table_.registry.find(label); it != table_.registry.end()) {
      // Moved out first, so that erasing the entry does not wait for the watcher's thread while
      // the lock is held.
      watcher = std::move(it->second.watcher);
      table_.registry.erase(it);
    }
  }
  {
    std::lock_guard lock(table_.pending_lock);
    // A window closed before its page booted still has its record here.
    table_.pending.erase(label);
  }
  // Called on the main thread: a watcher stuck in a read, or a slow disk,
  // must not hold up every other window.
  auto work = [this, watcher = std::move(watcher)]() mutable {
    watcher.reset();
    // Writers take turns, and each writes the placement as it is by then.
    static std::mutex writing;
    std::lock_guard turn(writing);
    std::optional<Geometry> g;
    {
      std::lock_guard lock(table_.geometry_lock);
      // Copied out, so that moving or resizing a window never waits for the disk write.
      g = table_.geometry;
    }
    save_geometry(geometry_file(), g);
  };
  // Without the hook the work runs on the caller's thread. With it, the work may still be running
  // after this returns and uses this registry, which must live until it is done.
  if (hooks_.background)
    hooks_.background(std::move(work));
  else
    work();
}

}  // namespace mirn
