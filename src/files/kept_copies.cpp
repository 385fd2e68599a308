#include "files/kept_copies.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/data_folder.h"
#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/identity.h"

namespace mirn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCannotKeep = "Mirn could not keep a copy in its data folder.";
constexpr unsigned kMaxNames = 1000;

bool starts_with_components(const fs::path& path, const fs::path& folder) {
  auto a = folder.begin();
  auto b = path.begin();
  for (; a != folder.end(); ++a, ++b) {
    if (b == path.end() || *a != *b) return false;
  }
  return true;
}

// The oldest copies beyond the limit go; source.txt always stays, and so does
// the copy just made, whose counter past 999 may sort it among the oldest.
void trim(const fs::path& folder, const fs::path& made) {
  std::vector<std::string> copies;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    std::string name = it->path().filename().string();
    if (name != "source.txt" && name != made.filename()) copies.push_back(std::move(name));
  }
  // The one just made counts among those kept.
  const std::size_t others = kKeptCopiesLimit - 1;
  if (copies.size() <= others) return;
  std::sort(copies.begin(), copies.end());
  for (std::size_t i = 0; i + others < copies.size(); ++i) fs::remove(folder / copies[i], ec);
}

}  // namespace

std::string time_stamp(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(when);
  const auto day = floor<days>(ms);
  const year_month_day ymd{day};
  const hh_mm_ss hms{ms - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02d%02d%02d-%03d", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()),
                int(hms.subseconds().count()));
  return buf;
}

fs::path copies_folder() {
  return data_folder() / "versions";
}

bool in_copies_folder(const fs::path& path) {
  const fs::path versions = copies_folder();
  if (starts_with_components(path, versions)) return true;
  // Documents arrive resolved (links followed) while the data folder is
  // spelled as the environment gives it, e.g. under a linked home folder.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  return starts_with_components(resolve_path(path, cwd), resolve_path(versions, cwd));
}

std::string copy_name(std::chrono::system_clock::time_point when, std::string_view tag, const fs::path& document,
                      unsigned counter) {
  std::string name = tag.empty() ? time_stamp(when) : time_stamp(when) + "-" + std::string(tag);
  if (counter >= 2) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "_%03u", counter);
    name += buf;
  }
  // A trailing dot alone is no extension.
  const std::string ext = document.extension().string();
  return ext.size() > 1 ? name + ext : name;
}

fs::path keep_copy(const fs::path& document, std::string_view bytes, std::string_view tag,
                   std::chrono::system_clock::time_point when) {
  const fs::path folder = copies_folder() / path_key(document);
  if (!make_data_subfolder(folder)) throw Failure(kCannotKeep);
  try {
    write_data_file(folder / "source.txt", path_text(document));
  } catch (const Failure&) {
    // only a label for people looking in the folder
  }
  for (unsigned n = 1; n <= kMaxNames; ++n) {
    const fs::path candidate = folder / copy_name(when, tag, document, n);
    const auto made = fsp::create_exclusive(candidate, bytes);
    if (made == fsp::Create::Exists) continue;
    if (made == fsp::Create::Failed) throw Failure(kCannotKeep);
    trim(folder, candidate);
    return candidate;
  }
  throw Failure(kCannotKeep);
}

fs::path keep_copy(const fs::path& document, std::string_view bytes, std::string_view tag) {
  return keep_copy(document, bytes, tag, std::chrono::system_clock::now());
}

}  // namespace mirn
