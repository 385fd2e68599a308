#include "shell/document_commands.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "files/changed_bytes.h"
#include "files/documents.h"
#include "files/drafts.h"
#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/history.h"
#include "files/identity.h"
#include "files/kept_copies.h"
#include "files/safe_save.h"
#include "shell/recent.h"

namespace mirn {

namespace fs = std::filesystem;

bool is_document_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == "md" || ext == "markdown" || ext == "mdown" || ext == "mkd" || ext == "txt";
}

namespace {

// The bytes a save is about to replace go to the document's history first.
// Keeping never stops the save: a failure is told once a run, then kept quiet.
std::optional<std::string> keep_replaced_version(const fs::path& target, std::optional<std::string_view> reference) {
  static std::atomic<bool> told{false};
  try {
    if (reference) {
      // The save has just found exactly these bytes on disk.
      keep_version(target, *reference);
    } else {
      // Save As over a file of another document: its bytes are read as they are now.
      std::string replaced;
      if (fsp::read_whole(target, replaced, kHistoryTotalLimit) == fsp::Read::Ok) keep_version(target, replaced);
    }
    return std::nullopt;
  } catch (const Failure& failure) {
    if (told.exchange(true)) return std::nullopt;
    return std::string(failure.what());
  } catch (...) {
    if (told.exchange(true)) return std::nullopt;
    return version_not_kept("of an unexpected error");
  }
}

constexpr const char* kCannotOpen = "The file could not be opened.";

// A path from the page, in the lossless text the host gave it. One with a
// NUL is refused before the file system sees it: the system would cut it
// there and name another file. Any other byte, a line break too, is legal.
fs::path path_argument(const Call& c, std::string_view key, const char* refusal) {
  const std::string text = c.text(key);
  if (text.find('\0') != std::string::npos) throw Failure(refusal);
  return path_from_lossless_text(text);
}

}  // namespace

void register_document_commands(Dispatcher& d, Registry& registry, Dialogs& dialogs, WindowShell& /*windows*/,
                                fs::path cwd) {
  Registry* r = &registry;
  Dialogs* dlg = &dialogs;

  // Deferred: a page that starts again is offered its draft, which is read from disk.
  d.add_deferred("window_boot", {}, "This window could not be prepared.",
                 [r](Call& c) { return Answer::of(to_json(r->window_boot(c.label()))); });

  d.add_deferred("open_path", {{"path", Arg::Text}}, "The file could not be opened.", [r, cwd](Call& c) {
    const fs::path path = resolve_path(path_argument(c, "path", kCannotOpen), cwd);
    if (auto holder = r->window_holding(path); holder && *holder != c.label()) {
      r->bring_forward(*holder);
      return Answer::of(to_json(OpenResult{true, std::nullopt}));
    }
    std::string bytes;
    try {
      bytes = read_document(path);
    } catch (const Failure& failure) {
      r->report_unopened(c.label(), path, failure.what());
      throw;
    }
    const DocumentMeta meta = r->adopt_document(c.label(), path, std::move(bytes));
    remove_stale_save_temporaries(path.parent_path());
    return Answer::of(to_json(OpenResult{false, meta}));
  });

  d.add_immediate("document_bytes", {}, [r](Call& c) { return Answer::raw(r->document_bytes(c.label())); });

  d.add_immediate("open_in_new_window", {{"path", Arg::TextOrNull}}, [r, cwd](Call& c) {
    if (c.text_or_null("path"))
      r->open_or_focus(resolve_path(path_argument(c, "path", kCannotOpen), cwd));
    else
      r->open_window(BootRecord{});
    return Answer::null();
  });

  d.add_immediate("set_dirty", {{"dirty", Arg::Bool}}, [r](Call& c) {
    r->set_dirty(c.label(), c.flag("dirty"));
    return Answer::null();
  });

  // Every page is asked before any window closes: a quit the writer calls
  // off leaves every window open.
  d.add_immediate("quit_app", {}, [r](Call&) {
    r->quit();
    return Answer::null();
  });

  // Writes a save's bytes into `target` through the safe path, keeping what
  // they replace when asked, and records them as the document's bytes.
  auto write_document = [r](Call& c, const fs::path& target, const Registry::SaveStart& start, std::string bytes) {
    r->begin_save(c.label(), target);
    std::optional<std::string_view> reference;
    if (start.path && same_file(*start.path, target)) reference = *start.disk_bytes;
    // Before the write, so that what earlier saves left cannot fill the disk under this one.
    remove_stale_save_temporaries(target.parent_path());
    std::optional<std::string> not_kept;
    try {
      // The writer may have turned keeping off; the page says so with every save.
      const bool keep = c.raw().keep_versions;
      save_safely(target, bytes, reference, nullptr, [&] {
        if (keep) not_kept = keep_replaced_version(target, reference);
      });
    } catch (...) {
      r->abandon_save(c.label());
      throw;
    }
    Json meta = to_json(r->finish_save(c.label(), target, std::move(bytes)));
    if (not_kept) meta["notice"] = *not_kept;
    return Answer::of(std::move(meta));
  };

  // In line with the window's drafts: a draft sent before the save is written
  // before the save removes it, never after.
  d.add_ordered_raw("save_document", "The save dialog could not be opened.", [r, dlg, cwd, write_document](Call& c) {
    RawBody& raw = c.raw();
    const std::string name = raw.name.value_or("Untitled.md");
    const Registry::SaveStart start = r->save_snapshot(c.label());

    fs::path target;
    // The page saves only into the file it shows: one that shows another
    // document (or none) is asked for a name instead.
    const bool same_document = !raw.path || (start.path && *raw.path == lossless_path_text(*start.path));
    if (start.path && !raw.save_as && same_document) {
      target = *start.path;
    } else {
      auto chosen = choose_save_target(*dlg, c.label(), start.path, name, raw.ext, cwd);
      if (!chosen) return Answer::null();
      target = *chosen;
    }
    return write_document(c, target, start, std::string(raw.bytes.begin(), raw.bytes.end()));
  });

  // A save of the file the window shows that carries only its edits. Bytes
  // the host no longer holds, or a result other than the one the page named,
  // are answered with a request for the whole text; nothing is written then.
  d.add_ordered_raw("save_changes", "The file could not be saved.", [r, write_document](Call& c) {
    RawBody& raw = c.raw();
    const Registry::SaveStart start = r->save_snapshot(c.label());
    const Json whole = {{"whole", true}};
    if (!start.path || !start.disk_bytes || raw.save_as || !raw.path || *raw.path != lossless_path_text(*start.path))
      return Answer::of(whole);
    const auto changes =
        parse_changed_bytes(std::string_view(reinterpret_cast<const char*>(raw.bytes.data()), raw.bytes.size()));
    if (!changes) return Answer::of(whole);
    std::optional<std::string> bytes = apply_changed_bytes(*start.disk_bytes, *changes);
    if (!bytes) return Answer::of(whole);
    return write_document(c, *start.path, start, std::move(*bytes));
  });

  d.add_deferred("reload_document", {}, "The file could not be read.", [r](Call& c) {
    const auto path = r->path_of(c.label());
    if (!path) throw Failure("This document has no file yet.");
    std::string bytes = read_document(*path);
    const bool readonly = is_write_protected(*path);
    return Answer::raw(r->record_reload(c.label(), std::move(bytes), readonly));
  });

  d.add_deferred("pick_file", {}, "The file dialog could not be opened.", [dlg](Call& c) {
    DialogChoice choice = dlg->open_file(c.label(), open_filters());
    if (choice.cancelled || !choice.path) return Answer::null();
    return Answer::of(lossless_path_text(*choice.path));
  });

  d.add_immediate("open_relative", {{"href", Arg::Text}}, [r](Call& c) {
    const auto doc = r->path_of(c.label());
    if (!doc) throw Failure("Save this document first, so Mirn knows where its links lead.");
    const fs::path folder = doc->parent_path();
    if (folder.empty()) throw Failure("No folder.");
    const std::string href = c.text("href");
    const std::string file_part = href.substr(0, href.find_first_of("?#"));
    if (file_part.empty()) return Answer::of(false);
    const std::string decoded = decode_header(file_part);
    if (decoded.find('\0') != std::string::npos) throw Failure(kCannotOpen);
    const fs::path target = resolve_path(decoded, folder);
    if (!is_document_extension(target)) return Answer::of(false);
    std::error_code ec;
    if (!fs::exists(target, ec)) throw Failure(display_name(target) + " could not be found.");
    r->open_or_focus(target);
    return Answer::of(true);
  });

  d.add_immediate("show_version", {{"path", Arg::Text}}, [r, cwd](Call& c) {
    // Resolved first, so ".." cannot climb out of the copies folder.
    const fs::path path = resolve_path(path_argument(c, "path", "That copy is not one Mirn kept."), cwd);
    if (!in_copies_folder(path)) throw Failure("That copy is not one Mirn kept.");
    r->open_or_focus(path);
    return Answer::null();
  });

  // Drafts, kept copies and the recent list touch the disk: never on the main
  // thread, where a 60 MiB draft would stall every window. One window's calls
  // keep their order, so a draft never lands after its own removal.
  d.add_ordered_raw("draft_save", "The unsaved changes could not be kept.", [r](Call& c) {
    RawBody& raw = c.raw();
    DraftMeta meta;
    meta.name = raw.name.value_or("Untitled.md");
    auto owner = r->draft_owner(c.label());
    if (!owner) throw Failure("This window has closed.");
    meta.id = owner->id;
    meta.path = owner->path;
    meta.saved_ms = r->now_ms();
    write_draft(meta, std::string_view(reinterpret_cast<const char*>(raw.bytes.data()), raw.bytes.size()));
    return Answer::null();
  });

  d.add_ordered("draft_take", {{"id", Arg::Text}}, "The unsaved changes could not be read.", [r](Call& c) {
    Draft draft = read_draft(c.text("id"));
    r->take_draft(c.label(), draft.meta);
    return Answer::raw(std::move(draft.bytes));
  });

  d.add_ordered("draft_delete", {{"id", Arg::Text}}, "The draft could not be removed.", [](Call& c) {
    delete_draft(c.text("id"));
    return Answer::null();
  });

  d.add_ordered("draft_discard", {}, "The draft could not be removed.", [r](Call& c) {
    r->discard_draft(c.label());
    return Answer::null();
  });

  d.add_ordered_raw("keep_mine", "Your version could not be kept.", [r](Call& c) {
    const auto path = r->path_of(c.label());
    if (!path) throw Failure("This document has no file yet.");
    RawBody& raw = c.raw();
    const std::string_view bytes(reinterpret_cast<const char*>(raw.bytes.data()), raw.bytes.size());
    return Answer::of(lossless_path_text(keep_copy(*path, bytes, "mine")));
  });

  d.add_ordered("recent_list", {}, "The recent list could not be read.", [](Call&) {
    Json list = Json::array();
    for (const auto& e : recent_list()) list.push_back(to_json(e));
    return Answer::of(list);
  });
  d.add_ordered("recent_remove", {{"path", Arg::Text}}, "The recent list could not be changed.", [](Call& c) {
    recent_remove(path_from_lossless_text(c.text("path")));
    return Answer::null();
  });
  d.add_ordered("recent_clear", {}, "The recent list could not be changed.", [](Call&) {
    recent_clear();
    return Answer::null();
  });
}

}  // namespace mirn
