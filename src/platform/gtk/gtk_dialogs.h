#pragma once

#include "bridge/dialogs.h"
#include "platform/gtk/gtk_shell.h"

namespace mirn::platform {

// GTK file choosers, run on the main loop while the calling worker waits.
class GtkDialogs final : public Dialogs {
 public:
  // `document_folder` names the folder of the window's document, where Open starts.
  // Under `automation` only, MIRN_TEST_SAVE_DIALOG may name a file that
  // answers the save dialog instead of a person (see save_file).
  GtkDialogs(GtkShell& shell,
             std::function<std::optional<std::filesystem::path>(const std::string&)> document_folder = nullptr,
             bool automation = false)
      : shell_(shell), document_folder_(std::move(document_folder)), automation_(automation) {}
  DialogChoice open_file(const std::string& label, const std::vector<FileFilter>& filters) override;
  DialogChoice save_file(const std::string& label, const SaveDialogRequest& request) override;

 private:
  GtkShell& shell_;
  std::function<std::optional<std::filesystem::path>(const std::string&)> document_folder_;
  bool automation_ = false;
};

}  // namespace mirn::platform
