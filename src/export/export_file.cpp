/*
 * Carries an export from a suggested name to a finished file. export_dialog builds the proposed
 * name, shows the save dialog and reduces the choice to a local path, or nothing when cancelled.
 * write_export_file then fills a temporary file in the destination's folder, flushes it and puts
 * it in the target's place, in that order, so that the target is not replaced before the new bytes
 * are written. Problems are thrown as Failure with a sentence for the user.
 */
#include "export/export_file.h"

#include <algorithm>
#include <array>

#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/identity.h"
#include "files/pictures.h"

namespace mirn {

namespace fs = std::filesystem;

namespace {

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
  return out;
}

bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  const std::string u = upper(stem);
  if (std::find(plain.begin(), plain.end(), u) != plain.end()) return true;
  // COM1 to COM9 and LPT1 to LPT9 match in any case; COM0 and COM10 do not.
  return u.size() == 4 && (u.starts_with("COM") || u.starts_with("LPT")) && u[3] >= '1' && u[3] <= '9';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string proposed_export_name(std::string_view suggested, std::string_view ext) {
  std::string name = safe_file_name(suggested);
  const std::string ending = "." + upper(ext);
  // Case is ignored and one ending is removed: "Notes.HTML" for "html" becomes "Notes" and leaves
  // as "Notes.html".
  if (name.size() >= ending.size() && upper(std::string_view(name).substr(name.size() - ending.size())) == ending)
    name.resize(name.size() - ending.size());
  std::size_t start = 0;
  while (start < name.size() && is_space(name[start])) ++start;
  name.erase(0, start);
  while (!name.empty() && is_space(name.back())) name.pop_back();
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Tested once the ending and trailing dots are gone, so a cleaned name "nul.html" is seen as
  // "nul" and becomes "Untitled nul.html".
  std::string stem = name.empty() ? "Untitled" : is_device_name(name) ? "Untitled " + name : name;
  return stem + "." + std::string(ext);
}

std::optional<fs::path> local_path_from_address(std::string_view address) {
  constexpr std::string_view scheme = "file://";
  if (address.size() < scheme.size() || upper(address.substr(0, scheme.size())) != upper(scheme)) return std::nullopt;
  std::string_view rest = address.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = upper(rest.substr(0, slash));
  if (!host.empty() && host != "LOCALHOST") return std::nullopt;
  std::string_view path = rest.substr(slash);
  path = path.substr(0, path.find_first_of("?#"));
  // Decoding follows the cut at "?" and "#", so an encoded one stays part of the name.
  const std::string decoded = percent_decode(path);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(decoded);
}

std::optional<fs::path> export_dialog(Dialogs& dialogs, const std::string& label, const std::optional<fs::path>& folder,
                                      std::string_view suggested, const std::string& filter_name,
                                      const std::string& ext) {
  SaveDialogRequest request;
  request.filters = {FileFilter{filter_name, {ext}}};
  request.folder = folder;
  request.proposed_name = proposed_export_name(suggested, ext);
  request.title = "Export";
  DialogChoice choice = dialogs.save_file(label, request);
  if (choice.cancelled) return std::nullopt;
  // A path wins over an address, and an empty path counts as none.
  if (choice.path && !choice.path->empty()) return *choice.path;
  if (choice.address)
    if (auto path = local_path_from_address(*choice.address)) return path;
  // Reached when the dialog was not cancelled but gave neither a path nor an address of a local
  // file.
  throw Failure("Choose a local destination.");
}

void write_export_file(const fs::path& path, std::string_view bytes) {
  if (bytes.size() > kMaxExportBytes) throw Failure("This export is too large to save.");
  const fs::path folder = path.parent_path();
  // A bare file name has no parent folder and is refused, not written to the current folder.
  if (folder.empty() || !fsp::status(folder).is_folder) throw Failure("This destination is unavailable.");
  // Created beside the target, so the replace below works within one folder.
  auto temp = fsp::NewFile::create(folder, ".tmp", "");
  if (!temp) throw Failure("Cannot create a file in this folder.");
  // From here on the temporary file goes away with `temp` on every failure.
  if (!temp->write_all(bytes)) throw Failure("The export could not be written.");
  // Flushed before the replace, so a failure here leaves the target as it was.
  if (!temp->flush()) throw Failure("The export could not be saved safely.");
  if (!temp->replace(path)) throw Failure("The export could not be saved. Is the file open in another app?");
}

}  // namespace mirn
