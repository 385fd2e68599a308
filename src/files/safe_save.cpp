#include "files/safe_save.h"

#include "files/documents.h"
#include "files/failure.h"
#include "files/fs_primitives.h"

namespace mirn {

namespace fs = std::filesystem;

bool check_on_disk(const fs::path& target, const std::optional<std::string_view>& reference) {
  if (!reference) return fsp::status(target).exists;
  switch (fsp::compare_whole(target, *reference)) {
    case fsp::Compare::Missing:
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

void save_safely(const fs::path& target, std::string_view bytes, const std::optional<std::string_view>& reference,
                 const SaveSeams* seams) {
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
  if (seams && seams->before_second_check) seams->before_second_check();
  check_on_disk(target, reference);
  if (!temp->replace(target)) throw Failure("The file could not be replaced. Your edits are still open in Mirn.");
}

}  // namespace mirn
