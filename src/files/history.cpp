/*
 * Keeps the replaced bytes of documents as files, in one folder per document, and thins them as
 * they age. The time is read from each version's name, and sorting and thinning rely on that
 * rather than on the file's own dates. Keeping a version passes over one that comes too soon or
 * equals the newest, writes the bytes to a temporary, links it under a free name, then thins this
 * document's versions and after that those of all documents together. Both thinning steps spare
 * the version just made.
 */
#include "files/history.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "files/data_folder.h"
#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/identity.h"
#include "files/kept_copies.h"

namespace mirn {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr unsigned kMaxNames = 1000;

// The time in a version's name; nothing for any other name (temporaries, source.txt).
std::optional<VersionClock::time_point> time_of(const std::string& name) {
  int y, mo, d, h, mi, s, ms;
  char tail = 0;
  // The time alone takes 19 characters: 8 for the date, 6 for the time of day, 3 for milliseconds
  // and two hyphens. Seven matches are enough because the name may end there, which leaves `tail`
  // at 0.
  if (name.size() < 19 ||
      std::sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d-%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &tail) < 7)
    return std::nullopt;
  if (tail != 0 && tail != '_' && tail != '.') return std::nullopt;
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // A second of 60 is let through and carries over in the sum below: 12:00:60 becomes 12:01:00.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

void remove_versions(const std::vector<KeptVersion>& versions, const std::vector<bool>& kept, const fs::path& spare) {
  std::error_code ec;
  for (std::size_t i = 0; i < versions.size(); ++i)
    if (!kept[i] && versions[i].path != spare) fs::remove(versions[i].path, ec);
}

// All versions of all documents over the total limit go, oldest first; never the one just made.
void thin_total(const fs::path& spare) {
  std::vector<KeptVersion> all;
  std::error_code ec;
  fs::directory_iterator it(history_folder(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    // The folder query follows links, so without the second test the files of a linked folder
    // would be counted and removed too.
    if (!it->is_directory(kind) || it->is_symlink(kind)) continue;
    for (auto& v : list_versions_in(it->path())) all.push_back(std::move(v));
  }
  std::sort(all.begin(), all.end(), [](const KeptVersion& a, const KeptVersion& b) { return a.when > b.when; });
  std::uint64_t total = 0;
  for (const auto& v : all) {
    total += v.size;
    // Removed files still count towards the total, so once the limit is passed all older versions
    // go except `spare`. With a limit of 100 and sizes 60, 50 and 10, the totals are 60, 110 and
    // 120, and the last two go.
    if (total > kHistoryTotalLimit && v.path != spare) fs::remove(v.path, ec);
  }
}

}  // namespace

fs::path history_folder() {
  return data_folder() / "history";
}

std::string version_not_kept(std::string_view reason) {
  return "Mirn could not keep the previous version: " + std::string(reason) + ".";
}

std::vector<KeptVersion> list_versions_in(const fs::path& folder) {
  std::vector<KeptVersion> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    const auto when = time_of(it->path().filename().string());
    if (!when) continue;
    std::error_code size_ec;
    const auto size = it->file_size(size_ec);
    // A version whose size cannot be read is still listed, but weighs nothing against the limits.
    out.push_back({it->path(), *when, size_ec ? 0 : size});
  }
  std::sort(out.begin(), out.end(), [](const KeptVersion& a, const KeptVersion& b) {
    return a.when != b.when ? a.when > b.when : a.path.filename() > b.path.filename();
  });
  return out;
}

std::vector<KeptVersion> list_versions(const fs::path& document) {
  // A shared fallback folder that is not the user's own holds nothing to believe.
  if (!data_folder_trusted()) return {};
  return list_versions_in(history_folder() / path_key(document));
}

std::optional<KeptVersion> find_version(const fs::path& document, std::string_view id) {
  for (auto& v : list_versions(document))
    if (v.path.filename().string() == id) return std::move(v);
  return std::nullopt;
}

void forget_versions(const fs::path& document) {
  std::error_code ec;
  // A folder that does not exist is no error here, so a document without versions is forgotten
  // quietly.
  fs::remove_all(history_folder() / path_key(document), ec);
  if (ec) throw Failure("Mirn could not forget the earlier versions of " + display_name(document) + ".");
}

std::vector<bool> versions_kept(const std::vector<KeptVersion>& newest_first, VersionClock::time_point now,
                                std::uint64_t limit) {
  std::vector<bool> kept(newest_first.size(), false);
  std::set<std::pair<int, std::int64_t>> buckets;  // (kind, bucket) already holding a newer version
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    const auto when = newest_first[i].when;
    const auto age = now - when;
    // A version dated after `now` has a negative age and is kept here as well.
    if (age <= hours{1}) {
      kept[i] = true;
      continue;
    }
    // Buckets are counted from the clock's epoch, not from `now`, so a version falls in the same
    // hour, day or week whenever this runs.
    const auto since = when.time_since_epoch();
    std::pair<int, std::int64_t> bucket;
    if (age <= hours{24})
      bucket = {1, floor<hours>(since).count()};
    else if (age <= days{30})
      bucket = {2, floor<days>(since).count()};
    else
      bucket = {3, floor<weeks>(since).count()};
    // The walk goes from newest to oldest, so the first version to claim a bucket is the newest in
    // it. With `now` at 12:00, versions from 09:50 and 09:10 share an hour: the first stays, the
    // second goes.
    kept[i] = buckets.insert(bucket).second;
  }
  // The newest stay within the size limit; the newest of all always stays.
  std::uint64_t total = 0;
  bool first = true;
  for (std::size_t i = 0; i < newest_first.size(); ++i) {
    if (!kept[i]) continue;
    total += newest_first[i].size;
    if (total > limit && !first) kept[i] = false;
    first = false;
  }
  return kept;
}

std::optional<fs::path> keep_version(const fs::path& document, std::string_view replaced,
                                     VersionClock::time_point now) {
  const fs::path folder = history_folder() / path_key(document);
  if (!make_data_subfolder(folder)) throw Failure(version_not_kept("its data folder could not be made"));
  const auto versions = list_versions_in(folder);
  if (!versions.empty()) {
    const KeptVersion& newest = versions.front();
    // Tested before the comparison, so a large document saved again within a minute costs no read
    // of the kept copy.
    if (replaced.size() > kHistoryLargeDocument && now - newest.when < minutes{1}) return std::nullopt;
    if (newest.size == replaced.size() && fsp::compare_whole(newest.path, replaced) == fsp::Compare::Same)
      return std::nullopt;
  }
  try {
    write_data_file(folder / "source.txt", path_text(document));
  } catch (const Failure&) {
    // only a label for people looking in the folder
  }
  // This name does not parse as a time, so an unfinished copy is never listed as a version.
  auto temp = fsp::NewFile::create(folder, ".mirn-", ".tmp");
  if (!temp) throw Failure(version_not_kept("no file could be made in its data folder"));
  if (!temp->write_all(replaced) || !temp->flush()) throw Failure(version_not_kept("the disk is full or not writable"));
  for (unsigned n = 1; n <= kMaxNames; ++n) {
    const fs::path name = folder / copy_name(now, "", document, n);
    // A link never replaces an existing version; a taken name moves on to the next `n`. The
    // temporary's own name goes when `temp` is destroyed, while the linked name stays.
    const auto made = fsp::link_exclusive(temp->path(), name);
    if (made == fsp::Create::Exists) continue;
    if (made == fsp::Create::Failed) throw Failure(version_not_kept("its data folder could not be written"));
    // Old versions go only after the new one is in place. The list is read again so that the new
    // version takes its share of the buckets and the size limit.
    auto all = list_versions_in(folder);
    remove_versions(all, versions_kept(all, now), name);
    thin_total(name);
    return name;
  }
  throw Failure(version_not_kept("its data folder has no free name left"));
}

}  // namespace mirn
