#pragma once

#include "main/dialogs.h"
#include "platform/gtk/gtk_shell.h"

namespace mirn::platform {

// GTK file choosers, run on the main loop while the calling worker waits.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkShell& shell) : shell_(shell) {}
  DialogChoice open_file(const std::string& label, const std::vector<FileFilter>& filters) override;
  DialogChoice save_file(const std::string& label, const SaveDialogRequest& request) override;

 private:
  GtkShell& shell_;
};

}  // namespace mirn::platform
