/*
 * Finds the folder for the host's own state and does the small reads and writes in it. The
 * per-user root comes first; when it cannot be resolved, a folder under the temporary root takes
 * its place and has to be private to this user.
 */
#include "files/data_folder.h"

#include "files/failure.h"
#include "files/fs_primitives.h"

namespace mirn {

namespace fs = std::filesystem;

static constexpr const char* kIdentifier = "com.vaun.mirn.windows";

static fs::path fallback_folder() {
  return fsp::temp_root() / "mirn-windows";
}

fs::path data_folder() {
  if (auto root = fsp::user_data_root()) return *root / kIdentifier;
  return fallback_folder();
}

bool data_folder_trusted() {
  const fs::path folder = data_folder();
  return folder != fallback_folder() || fsp::is_private_folder(folder);
}

bool make_data_subfolder(const fs::path& folder) {
  // The shared temporary folder holds our state only in a folder of our own.
  const fs::path fallback = fallback_folder();
  // This must come before the call below, which would make the missing parent itself without
  // asking for it to be private.
  if (data_folder() == fallback && !fsp::make_folder(fallback, true)) return false;
  return fsp::make_folder(folder, false);
}

std::optional<std::string> read_data_file(const fs::path& path) {
  std::string text;
  if (fsp::read_whole(path, text, kDataFileLimit) != fsp::Read::Ok) return std::nullopt;
  return text;
}

void write_data_file(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.parent_path();
  if (folder.empty()) throw Failure("No data folder.");
  if (!make_data_subfolder(folder)) throw Failure("Mirn could not create its data folder.");

  auto file = fsp::NewFile::create(folder, ".tmp", "");
  // Each step runs only if the one before it succeeded, so `path` is not touched until the new
  // bytes are flushed.
  if (!file || !file->write_all(bytes) || !file->flush() || !file->replace(path))
    throw Failure("Mirn could not write to its data folder.");
}

}  // namespace mirn
