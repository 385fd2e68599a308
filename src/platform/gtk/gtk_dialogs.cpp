/*
 * Shows GTK's file chooser for a caller on another thread and blocks that caller until the user
 * has answered. The dialog is built on the main thread, its response signal fills a promise, and
 * the caller waits on the matching future. Opening and saving differ only in the request they pass
 * to this shared path. Under automation, saving can take its answer from a file instead of a
 * dialog.
 */
#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

namespace mirn::platform {

namespace {

// Everything the dialog needs, gathered by value so that it can move into the main-thread step.
struct Request {
  GtkFileChooserAction action;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> folder;
  std::string proposed_name;
  std::string title;
};

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // A lone "*" admits every file, including names without a dot, which the "*." patterns would
      // miss.
      if (ext == "*") {
        gtk_file_filter_add_pattern(filter, "*");
        continue;
      }
      // Patterns are case-sensitive: admit NOTES.MD as well as notes.md.
      std::string pattern = "*.";
      for (char ch : ext) {
        const char lo = static_cast<char>(g_ascii_tolower(ch)), up = static_cast<char>(g_ascii_toupper(ch));
        // A letter becomes a pair and anything without case stays as it is: "md" gives
        // "*.[mM][dD]" and "7z" gives "*.7[zZ]".
        pattern += lo == up ? std::string(1, ch) : std::string("[") + lo + up + "]";
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Must not be called on the main thread: the answer comes from that thread's loop, which the wait
// at the end would hold up for good. The wait also keeps the shell reference valid while the
// dialog is open.
DialogChoice run(GtkShell& shell, const std::string& label, Request request) {
  auto promise = std::make_shared<std::promise<DialogChoice>>();
  auto future = promise->get_future();
  shell.run_on_main([&shell, label, request = std::move(request), promise] {
    try {
      // A label without a window gives a dialog with no parent.
      auto* parent = static_cast<GtkWidget*>(shell.native_window(label));
      const bool saving = request.action == GTK_FILE_CHOOSER_ACTION_SAVE;
      GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), parent ? GTK_WINDOW(parent) : nullptr,
                                                      request.action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                      saving ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      // Places without a local path may be chosen too; the response handler then returns their
      // address.
      gtk_file_chooser_set_local_only(chooser, FALSE);
      gtk_file_chooser_set_select_multiple(chooser, FALSE);
      if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      add_filters(chooser, request.filters);
      // A real folder to start in, never the empty "Recent" view.
      const std::string folder = request.folder ? request.folder->string() : g_get_home_dir();
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      if (saving && !request.proposed_name.empty())
        gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
      // Modal to its own window only: each window has a window group of its
      // own, and the answer comes by signal, not from a nested main loop.
      gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
      // The signal connection owns this copy of the promise, so it lives as long as the dialog can
      // still answer.
      auto* holder = new std::shared_ptr<std::promise<DialogChoice>>(promise);
      g_signal_connect_data(
          dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* p = static_cast<std::shared_ptr<std::promise<DialogChoice>>*>(data);
            DialogChoice choice;
            // Any other response, such as Cancel or closing the dialog, leaves the choice as
            // cancelled.
            if (response == GTK_RESPONSE_ACCEPT) {
              choice.cancelled = false;
              if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d))) {
                // A local path is preferred; the address is used only when the file has none.
                if (char* path = g_file_get_path(file)) {
                  choice.path = std::filesystem::path(path);
                  g_free(path);
                } else if (char* uri = g_file_get_uri(file)) {
                  choice.address = uri;
                  g_free(uri);
                }
                g_object_unref(file);
              }
            }
            try {
              (*p)->set_value(std::move(choice));
            } catch (const std::future_error&) {
              // answered already (the dialog went with its window)
            }
            // Destroying the dialog drops the connection, whose release function tries to answer
            // once more. The promise is already set by then, so that second answer is thrown away
            // and the user's choice stands.
            gtk_widget_destroy(GTK_WIDGET(d));
          }),
          holder,
          [](gpointer data, GClosure*) {
            auto* p = static_cast<std::shared_ptr<std::promise<DialogChoice>>*>(data);
            // A dialog destroyed without an answer counts as cancelled.
            try {
              (*p)->set_value(DialogChoice{});
            } catch (const std::future_error&) {
              // answered before it went
            }
            delete p;
          },
          GConnectFlags(0));
      gtk_widget_show(dialog);
      gtk_window_present(GTK_WINDOW(dialog));
    } catch (...) {
      // Passes a failure to the waiting thread, where get() throws it again; otherwise the caller
      // would wait for an answer that cannot come.
      promise->set_exception(std::current_exception());
    }
  });
  return future.get();
}

}  // namespace

DialogChoice GtkDialogs::open_file(const std::string& label, const std::vector<FileFilter>& filters) {
  std::optional<std::filesystem::path> folder;
  // Without a folder for this window, run starts in the home folder.
  if (document_folder_) folder = document_folder_(label);
  return run(shell_, label, Request{GTK_FILE_CHOOSER_ACTION_OPEN, filters, folder, {}, "Open"});
}

// A test's stand-in for the person at the save dialog: the file's first
// line is the answer (empty: cancel; "file:" or another scheme: an address;
// else a path), and the request is written beside it, as "{file}.asked".
static std::optional<DialogChoice> stand_in_answer(const SaveDialogRequest& request) {
  const char* file = std::getenv("MIRN_TEST_SAVE_DIALOG");
  if (!file || !*file) return std::nullopt;
  gchar* text = nullptr;
  // A named file that cannot be read counts as a cancelled dialog, and no request is written
  // beside it.
  if (!g_file_get_contents(file, &text, nullptr, nullptr)) return DialogChoice{};
  std::string answer(text);
  g_free(text);
  // Without a line break, find gives npos and substr keeps the whole text.
  answer = answer.substr(0, answer.find('\n'));
  // Four lines: title, proposed name, folder and the first filter's name. A missing folder or
  // filter leaves its line empty, so the others keep their places. This is written even when the
  // answer is to cancel.
  const std::string asked = request.title + "\n" + request.proposed_name + "\n" +
                            (request.folder ? request.folder->string() : std::string()) + "\n" +
                            (request.filters.empty() ? std::string() : request.filters.front().name) + "\n";
  g_file_set_contents((std::string(file) + ".asked").c_str(), asked.c_str(), -1, nullptr);
  DialogChoice choice;
  if (answer.empty()) return choice;
  choice.cancelled = false;
  if (answer.find("://") != std::string::npos)
    choice.address = answer;
  else
    choice.path = std::filesystem::path(answer);
  return choice;
}

DialogChoice GtkDialogs::save_file(const std::string& label, const SaveDialogRequest& request) {
  // The environment variable is looked at only under automation, so it has no effect on an
  // ordinary run.
  if (automation_)
    if (auto answer = stand_in_answer(request)) return *answer;
  return run(
      shell_, label,
      Request{GTK_FILE_CHOOSER_ACTION_SAVE, request.filters, request.folder, request.proposed_name, request.title});
}

}  // namespace mirn::platform
