#include "shell/version_commands.h"

#include <chrono>
#include <future>
#include <memory>

#include "files/documents.h"
#include "files/drafts.h"
#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/history.h"
#include "files/identity.h"
#include "files/kept_copies.h"

namespace mirn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoFile = "This document has no file yet.";
constexpr const char* kNotKept = "That version is not one Mirn kept.";
constexpr const char* kCopyNotKept = "That copy is not one Mirn kept.";

fs::path document_of(Registry& r, const Call& c) {
  const auto path = r.path_of(c.label());
  if (!path) throw Failure(kNoFile);
  return *path;
}

// Versions and copies are read as documents are: no more than Mirn opens.
std::string read_kept(const fs::path& file, const char* gone, const char* unreadable) {
  std::string bytes;
  switch (fsp::read_whole(file, bytes, kMaxDocumentBytes)) {
    case fsp::Read::Ok:
      return bytes;
    case fsp::Read::TooLarge:
      throw Failure("This version is larger than Mirn opens (64 MB).");
    case fsp::Read::Missing:
      throw Failure(gone);
    default:
      throw Failure(unreadable);
  }
}

// Only an id the list gave, for this window's document: a name with a
// slash, another document's version or a temporary file is no version.
std::string version_bytes(Registry& r, const Call& c) {
  const fs::path document = document_of(r, c);
  const auto version = find_version(document, c.text("id"));
  if (!version) throw Failure(kNotKept);
  return read_kept(version->path, "That version is no longer kept.", "Mirn could not read that version.");
}

}  // namespace

void register_version_commands(Dispatcher& d, Registry& registry, WindowShell& windows) {
  Registry* r = &registry;
  WindowShell* shell = &windows;

  // In the window's lane: a list asked for after a save sees the version it kept.
  d.add_ordered("list_versions", {}, "Mirn could not list the earlier versions.", [r](Call& c) {
    Json list = Json::array();
    const auto path = r->path_of(c.label());
    if (!path) return Answer::of(list);
    for (const auto& v : list_versions(*path)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(v.when.time_since_epoch()).count();
      Json entry;
      entry["id"] = v.path.filename().string();
      entry["savedMs"] = ms < 0 ? 0 : ms;
      entry["size"] = v.size;
      list.push_back(std::move(entry));
    }
    return Answer::of(list);
  });

  d.add_ordered("read_version", {{"id", Arg::Text}}, "Mirn could not read that version.",
                [r](Call& c) { return Answer::raw(version_bytes(*r, c)); });

  d.add_ordered("forget_versions", {}, "Mirn could not forget the earlier versions.", [r](Call& c) {
    forget_versions(document_of(*r, c));
    return Answer::null();
  });

  // The copy a disk change kept of this window's document, by the path its event named.
  d.add_ordered("read_copy", {{"path", Arg::Text}}, "Mirn could not read that copy.", [r](Call& c) {
    const fs::path document = document_of(*r, c);
    const std::string text = c.text("path");
    if (text.find('\0') != std::string::npos) throw Failure(kCopyNotKept);
    const fs::path copy = path_from_lossless_text(text);
    if (!copy.is_absolute() || copy != copy.lexically_normal() || !in_copies_folder(copy) ||
        copy.parent_path() != copies_folder() / path_key(document) || copy.filename() == "source.txt")
      throw Failure(kCopyNotKept);
    return Answer::raw(read_kept(copy, "That copy is no longer kept.", "Mirn could not read that copy."));
  });

  // A new window whose untitled document is the version: written as that
  // window's draft first, so that a crash before its first save loses nothing.
  d.add_ordered("open_version", {{"id", Arg::Text}}, "A new window could not be opened.", [r, shell](Call& c) {
    const fs::path document = document_of(*r, c);
    std::string bytes = version_bytes(*r, c);
    check_encoding(bytes);
    DraftMeta meta;
    meta.id = r->untitled_draft_id();
    meta.name = "Untitled" + (document.has_extension() ? document.extension().string() : std::string(".md"));
    meta.saved_ms = r->now_ms();
    write_draft(meta, bytes);
    auto opened = std::make_shared<std::promise<std::optional<std::string>>>();
    shell->run_on_main([r, meta, opened] {
      BootRecord record;
      record.restore = meta;
      record.take_restore = true;
      try {
        r->open_window(std::move(record));
        opened->set_value(std::nullopt);
      } catch (const Failure& failure) {
        delete_draft(meta.id);
        opened->set_value(std::string(failure.what()));
      }
    });
    auto outcome = opened->get_future();
    // A main loop that has stopped (the last window closing) never answers.
    if (outcome.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      throw Failure("A new window could not be opened.");
    if (auto failure = outcome.get()) throw Failure(*failure);
    return Answer::null();
  });
}

}  // namespace mirn
