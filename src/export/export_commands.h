#pragma once

#include <filesystem>
#include <string>

#include "bridge/bridge.h"
#include "bridge/dialogs.h"
#include "shell/registry.h"

namespace mirn {

// Millimetres.
struct PdfMargins {
  double top = 18, side = 18, bottom = 20;
};

enum class Paper { A4, Letter };
// "letter" in any case is Letter; anything else is A4.
Paper paper_from_text(std::string_view text);

// The most parts a long document may be printed in.
constexpr int kMaxPrintParts = 100000;

// Prints a window's page into a PDF file at `path`, numbered "N of M".
// A long document is printed in `parts`, one after another: the page shows
// the first before the call and each next one when asked, and the pages of
// all of them make one file. Throws Failure with the sentence for the user.
class PdfPrinter {
 public:
  virtual ~PdfPrinter() = default;
  virtual void print_to_pdf(const std::string& label, const std::filesystem::path& path, Paper paper,
                            const PdfMargins& margins, int parts) = 0;
};

// save_html and export_pdf.
void register_export_commands(Dispatcher& dispatcher, Registry& registry, Dialogs& dialogs, PdfPrinter& printer);

}  // namespace mirn
