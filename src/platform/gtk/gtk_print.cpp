/*
 * Writes a document to a PDF in parts and, separately, opens the print dialog for a window.
 * print_to_pdf runs on a worker and waits on a future while the main thread works through a chain
 * of callbacks: find the printer, ask the page for a part's HTML, load it in a hidden view, print
 * it to a file, then ask for the next part. A shared PartsRun carries the state along that chain,
 * and finish ends it by answering the Job. Back on the worker, number_pages joins the part files
 * into one PDF, draws the page numbers and replaces the target.
 */
#include "platform/gtk/gtk_print.h"

#include <cairo-pdf.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <pango/pangocairo.h>
#include <poppler.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "files/failure.h"
#include "files/fs_primitives.h"

namespace mirn::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotWritten = "The PDF could not be written.";

// The page's interface font and the white page's muted colour.
constexpr const char* kNumberFont = "Segoe UI Variable Text,Segoe UI,system-ui,sans-serif 8.5";
constexpr double kMuted = 0x6e / 255.0;

// Carries the result from the main thread to the waiting worker. `abandoned` goes the other way
// and is written by the worker, so it is atomic; `answered` needs no lock because a single thread
// touches it.
struct Job {
  std::promise<std::optional<std::string>> done;  // a failure text, or nothing
  bool answered = false;                          // on the main thread only
  std::atomic<bool> abandoned{false};             // the waiting worker gave up
  void answer(std::optional<std::string> failure) {
    // A second set_value on a promise throws, so later answers are dropped and the first one
    // stands.
    if (answered) return;
    answered = true;
    done.set_value(std::move(failure));
  }
};

// The printer that writes files, told by its backend: its name is translated.
struct PrinterSearch {
  std::string name;
  std::function<void(std::optional<std::string>)> then;
};

gboolean consider_printer(GtkPrinter* printer, gpointer data) {
  auto* search = static_cast<PrinterSearch*>(data);
  GObject* backend = nullptr;
  g_object_get(printer, "backend", &backend, nullptr);
  const bool file = backend && g_str_equal(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile");
  if (backend) g_object_unref(backend);
  // FALSE lets the enumeration go on to the next printer; TRUE below ends it.
  if (!file) return FALSE;
  search->name = gtk_printer_get_name(printer);
  return TRUE;
}

// Runs on the main thread. The name is remembered once found, so later exports call `then` at
// once; a search that finds nothing is not remembered and runs again next time. GTK calls the
// destroy function when the enumeration is over, with or without a match, so that function serves
// as the completion step and frees the search.
void find_file_printer(std::function<void(std::optional<std::string>)> then) {
  static std::string known;
  if (!known.empty()) {
    then(known);
    return;
  }
  auto* search = new PrinterSearch{{}, std::move(then)};
  gtk_enumerate_printers(
      consider_printer, search,
      [](gpointer data) {
        std::unique_ptr<PrinterSearch> s(static_cast<PrinterSearch*>(data));
        if (!s->name.empty()) known = s->name;
        s->then(s->name.empty() ? std::nullopt : std::optional<std::string>(s->name));
      },
      FALSE);
}

using Then = std::function<void(std::optional<std::string>)>;

// Prints what `view` shows now into `out`; `then` hears once how it went.
void start_print(WebKitWebView* view, const fs::path& out, Paper paper, const PdfMargins& margins,
                 const std::string& printer, Then then) {
  if (!view) return then(kNotWritten);

  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* size = gtk_paper_size_new(paper == Paper::Letter ? GTK_PAPER_NAME_LETTER : GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_top_margin(setup, margins.top, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, margins.bottom, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, margins.side, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, margins.side, GTK_UNIT_MM);

  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, printer.c_str());
  gchar* uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set_paper_size(settings, size);
  gtk_print_settings_set_orientation(settings, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_print_settings_set_n_copies(settings, 1);
  gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set_scale(settings, 100);
  // The page setup and the print settings hold their own copies of the size.
  gtk_paper_size_free(size);

  WebKitPrintOperation* op = webkit_print_operation_new(view);
  webkit_print_operation_set_page_setup(op, setup);
  webkit_print_operation_set_print_settings(op, settings);
  g_object_unref(setup);
  g_object_unref(settings);

  // "failed" comes before "finished", which always comes.
  struct Outcome {
    Then then;
    std::optional<std::string> failure;
  };
  // Shared by both handlers and freed by the "finished" closure's destroy function, so "failed"
  // only borrows it.
  auto* outcome = new Outcome{std::move(then), std::nullopt};
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     static_cast<Outcome*>(data)->failure = std::string("PDF export is not available here (") +
                                                            (error && error->message ? error->message : "unknown") +
                                                            ").";
                   }),
                   outcome);
  g_signal_connect_data(
      op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        // Both values are moved to the stack first, because the unref below can free the Outcome
        // that holds them.
        Then next = std::move(out->then);
        auto failure = std::move(out->failure);
        g_object_unref(o);  // drops `out` too
        if (next) next(std::move(failure));
      }),
      outcome, [](gpointer data, GClosure*) { delete static_cast<Outcome*>(data); }, GConnectFlags(0));
  webkit_print_operation_print(op);
}

// The parts are laid out and drawn by a web view of their own, never shown,
// in a web process of its own: laying out thousands of pages there leaves
// the window's page free to answer. It runs no script and loads nothing but
// the document it is given, which carries its pictures and fonts inside.
struct PrintView {
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::function<void(bool)> loaded;  // once per document given

  PrintView() {
    context = webkit_web_context_new_ephemeral();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, FALSE);
    webkit_settings_set_enable_javascript_markup(settings, FALSE);
    webkit_settings_set_print_backgrounds(settings, TRUE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&PrintView::decide), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&PrintView::changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(&PrintView::failed), this);
  }
  ~PrintView() {
    // Disconnected first, so that tearing down a view in mid-load cannot call back into an object
    // that is being destroyed.
    g_signal_handlers_disconnect_by_data(view, this);
    gtk_widget_destroy(window);
    g_object_unref(context);
  }
  PrintView(const PrintView&) = delete;
  PrintView& operator=(const PrintView&) = delete;

  void show(const std::string& html, std::function<void(bool)> then) {
    loaded = std::move(then);
    webkit_web_view_load_html(view, html.c_str(), "about:blank");
  }
  void tell(bool ok) {
    // The slot is emptied before the call for two reasons: the callback may lead to another
    // show(), which fills it again, and WebKit follows a failed load with a "finished" event,
    // which must not report success for the same document.
    if (auto then = std::exchange(loaded, nullptr)) then(ok);
  }
  // Only the document it is given: no link, form or frame takes it elsewhere.
  static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Responses are left to WebKit's default handling. Of the other decisions, only a navigation
    // to about:blank, the base address show() gives, is allowed; a link to another address or a
    // request for a new window is ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_equal(uri, "about:blank")) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  static void changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<PrintView*>(data)->tell(true);
  }
  static gboolean failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<PrintView*>(data)->tell(false);
    return TRUE;
  }
};

// One export's parts, printed one after another, driven from the main thread.
struct PartsRun {
  // Held by shared_ptr in the callbacks of the chain, so it outlives a worker that has given up
  // and thrown. The Job inside it, and so the promise, stays valid for a late answer.
  PartsRun(GtkShell* shell, std::string label, fs::path folder, Paper paper, PdfMargins margins, int parts,
           std::shared_ptr<Job> job)
      : shell(shell),
        label(std::move(label)),
        folder(std::move(folder)),
        paper(paper),
        margins(margins),
        parts(parts),
        job(std::move(job)) {}
  GtkShell* shell;
  std::string label;
  fs::path folder;
  Paper paper;
  PdfMargins margins;
  int parts;
  std::string printer;
  std::shared_ptr<Job> job;
  // Made for the first part and used again for the later ones, then released by finish.
  std::unique_ptr<PrintView> print;  // on the main thread only
  // Counts finished parts: 2 means part-0.pdf and part-1.pdf are done. print_to_pdf compares it
  // between waits to tell slow progress from none.
  std::atomic<int> printed{0};       // parts done, for the waiting worker
};

// The printing side and the worker both build names here, so they agree on them: index 0 gives
// part-0.pdf.
fs::path part_file(const fs::path& folder, int index) {
  return folder / ("part-" + std::to_string(index) + ".pdf");
}

// Ends the run on the main thread: the worker hears, and the print view goes
// once the signal that brought the end has returned into WebKit.
void finish(const std::shared_ptr<PartsRun>& run, std::optional<std::string> failure) {
  // release() leaves `print` null, so a second call queues no second delete. The view cannot be
  // deleted here because finish may be running inside one of that view's own signals.
  if (PrintView* view = run->print.release()) {
    g_idle_add(
        [](gpointer data) {
          delete static_cast<PrintView*>(data);
          return G_SOURCE_REMOVE;
        },
        view);
  }
  run->job->answer(std::move(failure));
}

void print_from(const std::shared_ptr<PartsRun>& run, int index, const std::string& html);

// Asks the page for the document of part `index`.
void ask_for_part(const std::shared_ptr<PartsRun>& run, int index) {
  if (run->job->abandoned) return finish(run, kNotWritten);
  auto* view = static_cast<WebKitWebView*>(run->shell->web_view(run->label));
  if (!view) return finish(run, kNotWritten);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  // Reaches the script as a named argument; a double is what a JavaScript number is.
  g_variant_builder_add(&args, "{sv}", "index", g_variant_new_double(index));
  struct Asked {
    std::shared_ptr<PartsRun> run;
    int index;
  };
  webkit_web_view_call_async_javascript_function(
      view, "return await (window.__mirnPrintPart ? window.__mirnPrintPart(index) : false);", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        std::optional<std::string> html;
        // A page without the print function returns false, which is not a string, so `html` stays
        // unset and the run ends as a failure, as it does for an empty document or a script error.
        if (value && jsc_value_is_string(value)) {
          gchar* text = jsc_value_to_string(value);
          if (text) html = text;
          g_free(text);
        }
        if (value) g_object_unref(value);
        if (err) g_error_free(err);
        if (!html || html->empty()) return finish(asked->run, kNotWritten);
        print_from(asked->run, asked->index, *html);
      },
      new Asked{run, index});
}

// Prints part `index` from its document, then goes on with the next.
void print_from(const std::shared_ptr<PartsRun>& run, int index, const std::string& html) {
  if (run->job->abandoned) return finish(run, kNotWritten);
  if (!run->print) run->print = std::make_unique<PrintView>();
  // The callback holds the run while the run holds the view; tell() moves the callback out before
  // calling it, which breaks that ring.
  run->print->show(html, [run, index](bool ok) {
    if (!ok) return finish(run, kNotWritten);
    if (run->job->abandoned) return finish(run, kNotWritten);
    start_print(run->print->view, part_file(run->folder, index), run->paper, run->margins, run->printer,
                [run, index](std::optional<std::string> failure) {
                  if (failure) return finish(run, std::move(failure));
                  // Indexes start at 0, so with 3 parts index 0 and 1 go on to the next, and index
                  // 2 sets the count to 3 and ends the run. The count is raised before the next
                  // part is asked for, which gives that part a fresh wait in the worker.
                  run->printed = index + 1;
                  if (index + 1 == run->parts) return finish(run, std::nullopt);
                  ask_for_part(run, index + 1);
                });
  });
}

// Removes the working folder on the way out, also when a Failure is thrown. The error_code form
// keeps a failed removal from throwing out of a destructor.
struct Folder {
  fs::path path;
  ~Folder() {
    if (path.empty()) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Cairo calls this with each piece of the PDF. A write error returned here is kept in the
// surface's status, which number_pages reads after finishing the surface.
cairo_status_t write_to(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<fsp::NewFile*>(closure);
  return file->write_all(std::string_view(reinterpret_cast<const char*>(data), length)) ? CAIRO_STATUS_SUCCESS
                                                                                        : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace

// Works in two passes, since "1 of N" needs the total before the first page is drawn. The first
// pass opens the sources and adds up their pages; one that cannot be opened or has no pages throws
// before a temporary file exists. The second draws into that file, and the target is touched by
// the last step alone.
void number_pages(const std::vector<fs::path>& sources, const fs::path& target, double bottom_mm) {
  using Owned = std::unique_ptr<PopplerDocument, void (*)(PopplerDocument*)>;
  std::vector<Owned> docs;
  int pages = 0;
  for (const auto& source : sources) {
    gchar* uri = g_filename_to_uri(source.c_str(), nullptr, nullptr);
    GError* error = nullptr;
    PopplerDocument* doc = uri ? poppler_document_new_from_file(uri, nullptr, &error) : nullptr;
    g_free(uri);
    if (error) g_error_free(error);
    if (!doc) throw Failure(kNotWritten);
    docs.emplace_back(doc, [](PopplerDocument* d) { g_object_unref(d); });
    const int n = poppler_document_get_n_pages(doc);
    if (n <= 0) throw Failure(kNotWritten);
    pages += n;
  }
  if (pages <= 0) throw Failure(kNotWritten);

  const fs::path folder = target.parent_path();
  if (folder.empty() || !fsp::status(folder).is_folder) throw Failure("This destination is unavailable.");
  auto temp = fsp::NewFile::create(folder, ".tmp", "");
  if (!temp) throw Failure("Cannot create a file in this folder.");

  // The size given here is a start; the loop sets the source page's own size before drawing it.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to, &*temp, 595, 842);
  cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  // Points in, points out: the PDF's own unit.
  pango_cairo_context_set_resolution(pango_layout_get_context(layout), 72);
  PangoFontDescription* font = pango_font_description_from_string(kNumberFont);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  // Millimetres to points through inches: 12.7 mm is half an inch, so 36 points.
  const double bottom_pt = bottom_mm / 25.4 * 72;

  int done = 0;
  bool lost = false;
  for (const auto& doc : docs) {
    if (lost) break;
    const int count = poppler_document_get_n_pages(doc.get());
    for (int at = 0; at < count; ++at) {
      PopplerPage* page = poppler_document_get_page(doc.get(), at);
      // Leaves the loops instead of throwing, because the cairo and Pango objects are raw pointers
      // and have to be released first. The Failure follows below.
      if (!page) {
        lost = true;
        break;
      }
      // Runs on across the documents. With sources of 3 and 2 pages, the second one's first page
      // has i = 3 and reads "4 of 5".
      const int i = done++;
      double w = 0, h = 0;
      poppler_page_get_size(page, &w, &h);
      cairo_pdf_surface_set_size(surface, w, h);
      // Keeps changes the page makes to the drawing state from reaching the number drawn after it.
      cairo_save(cr);
      poppler_page_render_for_printing(page, cr);
      cairo_restore(cr);
      g_object_unref(page);

      const std::string number = std::to_string(i + 1) + " of " + std::to_string(pages);
      pango_layout_set_text(layout, number.c_str(), -1);
      pango_cairo_update_layout(cr, layout);
      PangoRectangle ink, logical;
      pango_layout_get_extents(layout, &ink, &logical);
      const double tw = logical.width / double(PANGO_SCALE), th = logical.height / double(PANGO_SCALE);
      cairo_set_source_rgb(cr, kMuted, kMuted, kMuted);
      // Centres the number across the page and within the bottom margin. On a page 595 by 842 with
      // a margin of 36 and text 35 by 10, x is 280 and y is 842 - 18 - 5 = 819, so the text spans
      // 819 to 829 around 824, the middle of the strip from 806 to 842.
      cairo_move_to(cr, (w - tw) / 2, h - bottom_pt / 2 - th / 2);
      pango_cairo_show_layout(cr, layout);
      cairo_show_page(cr);
    }
  }
  g_object_unref(layout);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF through write_to, so it has to come before the status is
  // read and before the file is flushed. `temp` must still be alive here.
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (lost) throw Failure(kNotWritten);
  if (status != CAIRO_STATUS_SUCCESS) throw Failure("The export could not be written.");
  if (!temp->flush()) throw Failure("The export could not be saved safely.");
  // Comes last, so an error in the steps before it leaves an existing target as it was.
  if (!temp->replace(target)) throw Failure("The export could not be saved. Is the file open in another app?");
}

void register_print_command(Dispatcher& d, GtkShell& shell) {
  GtkShell* s = &shell;
  d.add_async("shell:print", {}, [s](std::shared_ptr<Call> call, Reply reply) {
    // Off the command's own stack: the dialog runs a main loop of its own.
    s->run_on_main([s, label = call->label(), reply = std::move(reply)] {
      auto* view = static_cast<WebKitWebView*>(s->web_view(label));
      auto* parent = static_cast<GtkWidget*>(s->native_window(label));
      if (!view || !parent) return reply(Answer::error("The print dialog could not be opened."));
      GtkPageSetup* setup = gtk_page_setup_new();
      const PdfMargins margins;
      gtk_page_setup_set_top_margin(setup, margins.top, GTK_UNIT_MM);
      gtk_page_setup_set_bottom_margin(setup, margins.bottom, GTK_UNIT_MM);
      gtk_page_setup_set_left_margin(setup, margins.side, GTK_UNIT_MM);
      gtk_page_setup_set_right_margin(setup, margins.side, GTK_UNIT_MM);
      webkit_settings_set_print_backgrounds(webkit_web_view_get_settings(view), TRUE);
      WebKitPrintOperation* op = webkit_print_operation_new(view);
      webkit_print_operation_set_page_setup(op, setup);
      g_object_unref(setup);
      // Shared by the "finished" handler and the cancel branch below. Whichever answers sets it to
      // null, so the other finds it empty and the command gets one reply.
      auto* done = new Reply(reply);
      g_signal_connect_data(
          op, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) {
            auto* r = static_cast<Reply*>(data);
            if (*r) (*r)(Answer::of(true));
            *r = nullptr;
          }),
          done, [](gpointer data, GClosure*) { delete static_cast<Reply*>(data); }, GConnectFlags(0));
      const auto response = webkit_print_operation_run_dialog(op, GTK_WINDOW(parent));
      if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL && *done) {
        (*done)(Answer::of(false));
        *done = nullptr;
      }
      // Our reference has kept `op` and its closure alive until now. The closure owns `done`, so
      // `done` must not be read after this.
      g_object_unref(op);
    });
  });
}

// Must be called off the main thread: it blocks on the future, and the main loop has to keep
// running for the parts to be printed. A Failure is thrown here on the caller's thread, whichever
// thread met the problem.
void GtkPdfPrinter::print_to_pdf(const std::string& label, const fs::path& path, Paper paper, const PdfMargins& margins,
                                 int parts) {
  if (parts < 1 || parts > kMaxPrintParts) throw Failure(kNotWritten);
  // WebKit writes where only this user can read, then the numbered copy goes
  // beside the target.
  Folder work;
  if (gchar* made = g_dir_make_tmp("mirn-pdf-XXXXXX", nullptr)) {
    work.path = made;
    g_free(made);
  } else {
    throw Failure(kNotWritten);
  }

  auto job = std::make_shared<Job>();
  auto answer = job->done.get_future();
  auto run = std::make_shared<PartsRun>(&shell_, label, work.path, paper, margins, parts, job);
  shell_.run_on_main([run] {
    find_file_printer([run](std::optional<std::string> printer) {
      if (!printer) return finish(run, "PDF export is not available here (no printer writes files).");
      run->printer = *printer;
      ask_for_part(run, 0);
    });
  });
  // The limit is for a part: a long document takes as long as its parts take.
  for (int seen = 0;;) {
    if (answer.wait_for(limit_) == std::future_status::ready) break;
    const int now = run->printed;
    if (now == seen) {
      // No further part is printed; should one still finish, its folder is
      // gone and nothing is written.
      job->abandoned = true;
      throw Failure("The PDF took too long to write.");
    }
    seen = now;
  }
  if (auto failure = answer.get()) throw Failure(*failure);
  std::vector<fs::path> printed;
  for (int i = 0; i < parts; ++i) {
    printed.push_back(part_file(work.path, i));
    // A run that reported no failure is not taken as proof that its files exist.
    if (!fsp::status(printed.back()).is_regular) throw Failure(kNotWritten);
  }
  // The same bottom margin the parts were printed with, so the numbers fall in the strip left free
  // for them.
  number_pages(printed, path, margins.bottom);
}

}  // namespace mirn::platform
