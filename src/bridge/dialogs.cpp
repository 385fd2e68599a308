/*
 * Supplies the file-type filters for the dialogs and turns the user's answer to a save dialog into
 * one resolved path, or nothing on cancel.
 */
#include "bridge/dialogs.h"

#include "files/failure.h"
#include "files/identity.h"

namespace mirn {

std::vector<FileFilter> open_filters() {
  return {{"Markdown and text", {"md", "markdown", "txt"}}, {"All files", {"*"}}};
}

std::vector<FileFilter> save_filters(const std::string& ext) {
  FileFilter markdown{"Markdown", {"md", "markdown"}};
  FileFilter text{"Plain text", {"txt"}};
  // The filter matching the document's extension goes first; any extension but "txt" puts Markdown
  // first.
  if (ext == "txt") return {text, markdown};
  return {markdown, text};
}

std::optional<std::filesystem::path> choose_save_target(Dialogs& dialogs, const std::string& label,
                                                        const std::optional<std::filesystem::path>& current,
                                                        const std::string& name, const std::string& ext,
                                                        const std::filesystem::path& cwd) {
  SaveDialogRequest request;
  request.filters = save_filters(ext);
  // An existing file supplies both folder and name, and the name argument is then ignored.
  if (current) {
    request.folder = current->parent_path();
    request.proposed_name = display_name(*current);
  } else {
    request.proposed_name = name;
  }
  DialogChoice choice = dialogs.save_file(label, request);
  if (choice.cancelled) return std::nullopt;
  if (!choice.path || choice.path->empty()) throw Failure("Choose a folder on this computer.");
  std::filesystem::path chosen = *choice.path;
  // "notes" with "md" becomes "notes.md", while "notes.txt" is kept.
  if (!chosen.has_extension()) chosen += "." + ext;
  return resolve_path(chosen, cwd);
}

}  // namespace mirn
