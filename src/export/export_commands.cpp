/*
 * Registers the commands that save the document as a web page or a PDF. Both start the dialog in
 * the folder of the window's document, get a destination from export_dialog and answer with the
 * written file's display name. The page sends the HTML ready to write, while the PDF comes from
 * the platform's printer. A cancelled dialog is an ordinary answer; failures are thrown. The
 * captured pointers must stay valid while the commands can run.
 */
#include "export/export_commands.h"

#include <cmath>

#include "export/export_file.h"
#include "files/failure.h"
#include "files/identity.h"

namespace mirn {

namespace fs = std::filesystem;

Paper paper_from_text(std::string_view text) {
  constexpr std::string_view letter = "letter";
  if (text.size() != letter.size()) return Paper::A4;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != letter[i]) return Paper::A4;
  }
  return Paper::Letter;
}

namespace {

std::optional<fs::path> document_folder(Registry& r, const std::string& label) {
  // A window without a document path, or a path without a parent, gives nothing, and the dialog is
  // asked without a folder.
  if (auto path = r.path_of(label); path && path->has_parent_path()) return path->parent_path();
  return std::nullopt;
}

// A margin the page sends: a number of millimetres a page can hold.
double margin(const Json& margins, const char* key) {
  auto it = margins.find(key);
  if (it == margins.end() || !it->is_number()) throw Failure("The PDF could not be written.");
  const double mm = it->get<double>();
  // Both ends are allowed: 0 and 100 pass.
  if (!std::isfinite(mm) || mm < 0 || mm > 100) throw Failure("The PDF could not be written.");
  return mm;
}

// How many parts the page prints the document in: 1 unless it says more.
int print_parts(const Json& args) {
  auto it = args.find("parts");
  if (it == args.end() || it->is_null()) return 1;
  if (!it->is_number()) throw Failure("The PDF could not be written.");
  const double n = it->get<double>();
  // Tested as a double before the cast, so 2.5 or a number beyond int's range is refused instead
  // of being cut, while 3.0 counts as 3.
  if (!std::isfinite(n) || n != std::floor(n) || n < 1 || n > kMaxPrintParts)
    throw Failure("The PDF could not be written.");
  return static_cast<int>(n);
}

}  // namespace

void register_export_commands(Dispatcher& d, Registry& registry, Dialogs& dialogs, PdfPrinter& printer) {
  Registry* r = &registry;
  Dialogs* dlg = &dialogs;
  PdfPrinter* pdf = &printer;

  // The page sends the file as it is to be written, in pieces when large, and
  // its proposed name in x-name.
  d.add_deferred_raw("save_html", "The save dialog could not be opened.", [r, dlg](Call& c) {
    const RawBody& body = c.raw();
    // The default name already has its ending; export_dialog strips a matching one before adding
    // its own, so it is not doubled.
    auto path = export_dialog(*dlg, c.label(), document_folder(*r, c.label()), body.name.value_or("Untitled.html"),
                              "Web page", "html");
    if (!path) return Answer::null();
    write_export_file(*path, std::string_view(reinterpret_cast<const char*>(body.bytes.data()), body.bytes.size()));
    return Answer::of(display_name(*path));
  });

  d.add_deferred("export_pdf", {{"suggestedName", Arg::Text}, {"paper", Arg::Text}, {"margins", Arg::Object}},
                 "The save dialog could not be opened.", [r, dlg, pdf](Call& c) {
                   const Json& m = c.value("margins");
                   // Margins and parts are read before the dialog opens, so a bad value fails
                   // before the user is asked for a destination.
                   const PdfMargins margins{margin(m, "top"), margin(m, "side"), margin(m, "bottom")};
                   const int parts = print_parts(c.args());
                   auto path = export_dialog(*dlg, c.label(), document_folder(*r, c.label()), c.text("suggestedName"),
                                             "PDF", "pdf");
                   if (!path) return Answer::of(to_json(PdfExportResult{"cancelled", std::nullopt}));
                   // Past the dialog its sentence no longer fits, so the fallback changes before
                   // printing starts.
                   c.set_fallback("The PDF could not be written.");
                   pdf->print_to_pdf(c.label(), *path, paper_from_text(c.text("paper")), margins, parts);
                   return Answer::of(to_json(PdfExportResult{"saved", display_name(*path)}));
                 });
}

}  // namespace mirn
