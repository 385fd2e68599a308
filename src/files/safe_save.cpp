#include "files/safe_save.h"

#include <chrono>
#include <future>
#include <system_error>

#include "files/documents.h"
#include "files/failure.h"
#include "files/fs_primitives.h"

namespace mirn {

namespace fs = std::filesystem;

bool check_on_disk(const fs::path& target, const std::optional<std::string_view>& reference) {
  if (!reference) return fsp::status(target).exists;
  switch (fsp::compare_whole(target, *reference)) {
    case fsp::Compare::Missing:
      // A file that has gone is no conflict: save_safely carries on and creates it again.
      return false;
    case fsp::Compare::Failed:
      throw Failure("The original file is unavailable. Use Save As to keep your edits.");
    case fsp::Compare::Differs:
      throw Failure("This file changed outside Mirn. Use Save As to keep your edits in another file.");
    case fsp::Compare::Same:
      break;
  }
  return true;
}

static bool is_save_temporary_name(std::string_view name) {
  constexpr std::string_view prefix = ".mirn-", suffix = ".tmp";
  // The length, 6 + 6 + 4 = 16, is tested first so that the prefix and suffix cannot overlap.
  if (name.size() != prefix.size() + 6 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return false;
  for (char c : name.substr(prefix.size(), 6))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void remove_stale_save_temporaries(const fs::path& folder, fs::file_time_type older_than) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (!is_save_temporary_name(p.filename().native())) continue;
    std::error_code item_ec;
    // symlink_status does not follow links, so a link with a matching name stays. Errors go to
    // item_ec, so one bad entry does not end the walk.
    if (it->symlink_status(item_ec).type() != fs::file_type::regular || item_ec) continue;
    const auto written = fs::last_write_time(p, item_ec);
    if (item_ec || written >= older_than) continue;
    fs::remove(p, item_ec);
  }
}

void remove_stale_save_temporaries(const fs::path& folder) {
  // A younger temporary file may belong to a save still in progress.
  remove_stale_save_temporaries(folder, fs::file_time_type::clock::now() - std::chrono::minutes(1));
}

void save_safely(const fs::path& target, std::string_view bytes, const std::optional<std::string_view>& reference,
                 const SaveSeams* seams, const std::function<void()>& replacing) {
  if (bytes.size() > kMaxDocumentBytes) throw Failure("Mirn saves files up to 64 MB.");
  try {
    check_encoding(bytes);
  } catch (const Failure&) {
    throw Failure("The document could not be encoded. Nothing was written.");
  }

  const bool exists = check_on_disk(target, reference);
  if (exists) {
    if (reference && bytes == *reference) return;
    if (fsp::write_protected(target)) throw Failure("This file is read-only. Use Save As to keep your edits.");
  }
  // Two files flushed at once cost the disk little more than one. A future of
  // std::async waits for its task as it goes, so on every way out the keeping
  // ends before what it reads does.
  std::future<void> kept;
  if (exists && replacing) {
    try {
      kept = std::async(std::launch::async, replacing);
    } catch (const std::system_error&) {
      replacing();  // no thread to be had: in turn, then
    }
  }

  const fs::path folder = target.parent_path();
  if (folder.empty() || !fsp::status(folder).is_folder) throw Failure("This destination is unavailable.");
  // A FIFO, device or socket is no document to replace.
  if (const fsp::Status st = fsp::status(target); st.exists && !st.is_regular && !st.is_folder)
    throw Failure("This destination is unavailable.");

  auto temp = fsp::NewFile::create(folder, ".mirn-", ".tmp");
  if (!temp) throw Failure("Cannot create a file in this folder.");
  // From here on the temporary file goes away with `temp` on every failure.
  if (fsp::status(target).exists && !temp->copy_permissions_from(target))
    throw Failure("Cannot preserve file permissions.");
  if (!temp->write_all(bytes)) throw Failure("The file could not be written. Your original is unchanged.");
  if (!temp->flush()) throw Failure("The file could not be saved safely.");
  if (kept.valid()) kept.get();  // its failure, if any, before anything is replaced
  if (seams && seams->before_second_check) seams->before_second_check();
  check_on_disk(target, reference);
  if (!temp->replace(target)) throw Failure("The file could not be replaced. Your edits are still open in Mirn.");
}

}  // namespace mirn
