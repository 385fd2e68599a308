/*
 * Claims drags that offer a list of file addresses, turns the dropped addresses into paths and
 * reads them on a detached thread, which ends by emitting one event for the whole batch. Picture
 * bytes do not travel in that event: they wait in a process-wide store under an id until a command
 * takes them out. The GTK handlers work in the order motion, drop, received. Workers and commands
 * both reach the store, so its map is touched only under its mutex.
 */
#include "platform/gtk/file_drop.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "files/pictures.h"

namespace mirn::platform {
namespace {

// Dropped bytes wait here until the page fetches them, each taken once.
struct DroppedStore {
  std::mutex mutex;
  // Shared pointers let a command keep the bytes after it has erased their entry.
  std::map<std::string, std::shared_ptr<const std::string>> files;
  std::atomic<std::uint64_t> sequence{0};
};

DroppedStore& store() {
  static DroppedStore s;
  return s;
}

const char* const kPictureExtensions[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "avif", "svg", "ico"};

// Goes by the last extension, in either case: "Trip.JPG" gives "jpg" and counts, "a.png.txt" gives
// "txt" and does not.
bool picture_name(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(std::begin(kPictureExtensions), std::end(kPictureExtensions), ext) != std::end(kPictureExtensions);
}

// The result is for display and the extension test. The file is opened by its original path, since
// a repaired name may no longer match the one on disk.
std::string base_name(const std::string& path) {
  gchar* b = g_path_get_basename(path.c_str());
  // A name that is not UTF-8 is shown with replacement characters.
  gchar* shown = g_utf8_make_valid(b, -1);
  std::string out = shown;
  g_free(shown);
  g_free(b);
  return out;
}

// One dropped path: pictures are read (their bytes kept under an id), other
// files and folders go by name only; a failure is a sentence for the user.
Json read_dropped(const std::string& path) {
  Json entry;
  const std::string name = base_name(path);
  entry["name"] = name;
  struct stat st {};
  // stat follows links: a link to a folder counts as a folder, and a dangling link gets the error.
  if (::stat(path.c_str(), &st) != 0) {
    entry["error"] = name + " could not be read; it may have been moved or deleted.";
    return entry;
  }
  // Tested before the extension, so a folder called "old.png" is still a folder.
  if (S_ISDIR(st.st_mode)) {
    entry["folder"] = true;
    return entry;
  }
  if (!picture_name(name)) return entry;
  // Refuses on the reported size before a buffer is set aside; the size is checked again after the
  // read because the file may grow in between.
  if (static_cast<std::uint64_t>(st.st_size) > kPictureStoreLimit) {
    entry["error"] = name + " is too large; pictures up to 40 MB can be added.";
    return entry;
  }
  std::ifstream in(path, std::ios::binary);
  // One byte past the limit is enough to know the file grew too large.
  std::string data;
  if (in) {
    data.resize(static_cast<size_t>(kPictureStoreLimit) + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
  }
  // A file shorter than the buffer sets both fail and eof, which is the normal end here. A failed
  // open sets fail alone.
  if (!in && !in.eof()) {
    entry["error"] = name + " could not be read; it may have been moved or deleted.";
    return entry;
  }
  if (data.size() > kPictureStoreLimit) {
    entry["error"] = name + " is too large; pictures up to 40 MB can be added.";
    return entry;
  }
  // The atomic count gives each picture its own id even when two drops are read at once; the first
  // is "drop-1".
  const std::string id = "drop-" + std::to_string(++store().sequence);
  {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().files[id] = std::make_shared<const std::string>(std::move(data));
  }
  entry["id"] = id;
  return entry;
}

struct DropTarget {
  GtkShell* shell;
  std::string label;
};

bool external_files(GdkDragContext* context) {
  // Drags that start inside Mirn (text moved in the editor) stay WebKit's.
  if (gtk_drag_get_source_widget(context)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// TRUE claims the drag and keeps the view's own handler out; FALSE leaves the drag to it.
gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!external_files(context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

// Only asks for the addresses; they arrive in on_received.
gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!external_files(context)) return FALSE;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data, guint, guint time,
                 gpointer user) {
  if (!external_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto* target = static_cast<DropTarget*>(user);
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(data)) {
    for (gchar** u = uris; *u; ++u) {
      // An address that is no file: link gives null and is skipped, so a mixed drop delivers just
      // its files.
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (path) paths.emplace_back(path);
      g_free(path);
    }
    g_strfreev(uris);
  }
  // Ends the drag before any file is read, so the source program does not wait for the disk. The
  // FALSE tells it not to delete what was dragged.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) deliver_dropped_paths(*target->shell, target->label, std::move(paths), x, y);
}

}  // namespace

void deliver_dropped_paths(GtkShell& shell, const std::string& label, std::vector<std::string> paths, double x,
                           double y) {
  // The detached worker keeps this bare pointer, so the shell must outlive the reading.
  GtkShell* s = &shell;
  std::thread([s, label, paths = std::move(paths), x, y] {
    Json files = Json::array();
    for (const auto& path : paths) files.push_back(read_dropped(path));
    Json payload;
    payload["x"] = x;
    payload["y"] = y;
    payload["files"] = std::move(files);
    s->emit(label, "drop", payload);
  }).detach();
}

void install_file_drop(GtkShell& shell, GtkWidget* view, const std::string& label) {
  // All three connections get this pointer, but only the last one owns it and frees it when it is
  // dropped.
  auto* target = new DropTarget{&shell, label};
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), target);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), target);
  g_signal_connect_data(
      view, "drag-data-received", G_CALLBACK(on_received), target,
      [](gpointer p, GClosure*) { delete static_cast<DropTarget*>(p); }, GConnectFlags(0));
}

void register_drop_commands(Dispatcher& d, GtkShell& shell, bool automation) {
  d.add_immediate("shell:dropped_file", {{"id", Arg::Text}}, [](Call& c) {
    std::shared_ptr<const std::string> bytes;
    {
      std::lock_guard<std::mutex> lock(store().mutex);
      auto it = store().files.find(c.text("id"));
      if (it == store().files.end()) return Answer::error("The dropped file is no longer there.");
      bytes = it->second;
      // Erasing under the same lock as the lookup means a second call with this id gets the error,
      // while bytes keeps the data alive for the answer.
      store().files.erase(it);
    }
    return Answer::raw(bytes);
  });
  if (!automation) return;
  GtkShell* s = &shell;
  d.add_immediate("shell:test_drop", {{"paths", Arg::Array}, {"x", Arg::Number}, {"y", Arg::Number}}, [s](Call& c) {
    std::vector<std::string> paths;
    for (const auto& p : c.value("paths"))
      if (p.is_string()) paths.push_back(p.get<std::string>());
    deliver_dropped_paths(*s, c.label(), std::move(paths), c.number("x"), c.number("y"));
    return Answer::null();
  });
}

}  // namespace mirn::platform
