#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirn {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

// What a file dialog gave back.
struct DialogChoice {
  bool cancelled = true;
  // Empty when the choice is not a file on this computer.
  std::optional<std::filesystem::path> path;
  // The address chosen when it has no local path.
  std::optional<std::string> address;
};

struct SaveDialogRequest {
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;  // where the dialog starts; none: its own choice
  std::string proposed_name;
  std::string title = "Save As";  // the dialog's own title: what it is for
};

// Native file dialogs, modal to the window `label`. Called from a blocking
// worker; they wait for the user. Throw when the dialog cannot be shown.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual DialogChoice open_file(const std::string& label, const std::vector<FileFilter>& filters) = 0;
  virtual DialogChoice save_file(const std::string& label, const SaveDialogRequest& request) = 0;
};

std::vector<FileFilter> open_filters();
std::vector<FileFilter> save_filters(const std::string& ext);

// The save target for a window: the dialog's answer with the extension
// added when it has none, resolved. Nothing when the user cancelled; throws
// Failure("Choose a folder on this computer.") for a non-local choice.
std::optional<std::filesystem::path> choose_save_target(Dialogs& dialogs, const std::string& label,
                                                        const std::optional<std::filesystem::path>& current,
                                                        const std::string& name, const std::string& ext,
                                                        const std::filesystem::path& cwd);

}  // namespace mirn
