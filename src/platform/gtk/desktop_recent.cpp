#include "platform/gtk/desktop_recent.h"

#include <gtk/gtk.h>

#include <string>

#include "base/app_info.h"

namespace mirn::platform {

void note_desktop_recent(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return;
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  const bool markdown = ext == ".md" || ext == ".markdown" || ext == ".mdown" || ext == ".mkd";
  GtkRecentData data{};
  data.mime_type = const_cast<gchar*>(markdown ? "text/markdown" : "text/plain");
  data.app_name = const_cast<gchar*>(app::kName);
  data.app_exec = const_cast<gchar*>("mirn %u");
  GtkRecentManager* manager = gtk_recent_manager_get_default();
  if (gtk_recent_manager_add_full(manager, uri, &data)) {
    // The manager writes its file a moment later, which a quit right after a
    // save would never see: "changed" writes it now.
    g_signal_emit_by_name(manager, "changed");
  }
  g_free(uri);
}

}  // namespace mirn::platform
