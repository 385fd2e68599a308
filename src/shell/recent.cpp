/*
 * Keeps the list of recently used documents in one JSON file, newest first. Each change takes the
 * lock, reads the whole list, edits it and writes it back, so the file is the only state and no
 * copy stays in memory.
 */
#include "shell/recent.h"

#include <mutex>

#include "base/diagnostic.h"
#include "files/data_folder.h"
#include "files/failure.h"
#include "files/identity.h"
#include "files/kept_copies.h"

namespace mirn {

namespace fs = std::filesystem;

namespace {

// Read-modify-write of the list is serialised within the process.
std::mutex& list_mutex() {
  static std::mutex m;
  return m;
}

fs::path recent_file() {
  return data_folder() / "recent.json";
}

void write_recent(const std::vector<std::string>& list) {
  std::string text = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Each path stands on its own indented line, and an empty list is written as "[]".
    text += i ? ",\n  " : "\n  ";
    text += json_text(nlohmann::json(list[i]));
  }
  text += list.empty() ? "]" : "\n]";
  // A failed write is reported and swallowed, so opening or saving a document does not fail over
  // this list.
  try {
    write_data_file(recent_file(), text);
  } catch (const Failure& e) {
    diagnostic(std::string("The recent documents could not be written: ") + e.what());
  }
}

}  // namespace

std::vector<std::string> read_recent() {
  if (!data_folder_trusted()) return {};
  // Read on every open and save: a FIFO, or a list grown huge, must not stall them.
  const auto text = read_data_file(recent_file());
  if (!text) return {};
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_array()) return {};
  std::vector<std::string> out;
  for (const auto& v : j) {
    // One entry that is not a text makes the whole list count as damaged.
    if (!v.is_string()) return {};
    out.push_back(v.get<std::string>());
  }
  return out;
}

void note_recent(const fs::path& path) {
  if (in_copies_folder(path)) return;
  std::lock_guard lock(list_mutex());
  auto list = read_recent();
  // The old entry goes first, so a document used again moves to the top instead of appearing
  // twice.
  std::erase_if(list, [&](const std::string& p) { return same_file(path_from_lossless_text(p), path); });
  list.insert(list.begin(), lossless_path_text(path));
  // With ten entries stored, an eleventh pushes out the oldest.
  if (list.size() > kRecentLimit) list.resize(kRecentLimit);
  write_recent(list);
}

std::vector<RecentEntry> recent_list() {
  std::vector<RecentEntry> out;
  for (const auto& p : read_recent()) {
    const fs::path file = path_from_lossless_text(p);
    // With an error code, exists does not throw; a file that cannot be checked is listed as
    // missing.
    std::error_code ec;
    out.push_back(RecentEntry{p, display_name(file), fs::exists(file, ec)});
  }
  return out;
}

void recent_remove(const fs::path& path) {
  std::lock_guard lock(list_mutex());
  auto list = read_recent();
  std::erase_if(list, [&](const std::string& p) { return same_file(path_from_lossless_text(p), path); });
  write_recent(list);
}

void recent_clear() {
  std::lock_guard lock(list_mutex());
  write_recent({});
}

}  // namespace mirn
