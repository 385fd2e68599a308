#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "export/export_commands.h"
#include "platform/gtk/gtk_shell.h"

namespace mirn::platform {

// The page gives the document a part at a time, each as a whole HTML
// document; WebKit prints each into a private temporary PDF from a view of
// its own. The pages are then numbered "N of M" in the bottom margin (WebKit
// ignores margin boxes) and written beside the target, flushed and renamed
// over it.
class GtkPdfPrinter final : public PdfPrinter {
 public:
  explicit GtkPdfPrinter(GtkShell& shell, std::chrono::seconds limit = std::chrono::seconds(120))
      : shell_(shell), limit_(limit) {}
  void print_to_pdf(const std::string& label, const std::filesystem::path& path, Paper paper, const PdfMargins& margins,
                    int parts) override;

 private:
  GtkShell& shell_;
  std::chrono::seconds limit_;  // for each part
};

// "shell:print": the GTK print dialog for the window's page, answered once
// the dialog was cancelled or the printing is done (the page keeps what it
// prints in place until then). The paper is the dialog's; the margins are
// the PDF's.
void register_print_command(Dispatcher& dispatcher, GtkShell& shell);

// Copies the pages of the PDFs at `sources`, in order, to `target` (through
// a temporary file beside it) with "N of M" centred in each page's bottom
// margin, counted over all of them. Throws Failure.
void number_pages(const std::vector<std::filesystem::path>& sources, const std::filesystem::path& target,
                  double bottom_mm);

}  // namespace mirn::platform
