#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "bridge/bridge.h"
#include "platform/gtk/gtk_shell.h"

namespace mirn::platform {

// Files dropped from the desktop reach WebKitGTK's page as a bare file:// link,
// so the host takes such drops itself: it reads the dropped pictures (up to the
// picture limit, never a larger file whole) and hands the page an event
// "drop" with their names and ids; the page fetches each one's bytes with
// "shell:dropped_file" and dispatches an ordinary drop with File objects.

// Reads the files for a drop at (x, y) in the window's page and emits "drop"
// to the window; the reading runs on a worker.
void deliver_dropped_paths(GtkShell& shell, const std::string& label, std::vector<std::string> paths, double x,
                           double y);

// Catches drops of files from other programs on a window's web view.
void install_file_drop(GtkShell& shell, GtkWidget* view, const std::string& label);

// "shell:dropped_file"; under automation also "shell:test_drop", which drops
// files as the GTK drop target does.
void register_drop_commands(Dispatcher& dispatcher, GtkShell& shell, bool automation);

}  // namespace mirn::platform
