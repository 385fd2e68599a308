#include "platform/gtk/desktop_look.h"

#include <gtk/gtk.h>
#include <pango/pango.h>

#include <string>

namespace mirn::platform {

namespace {

// The family of a Pango font name such as "Cantarell 11", or "".
std::string family_of(const char* font_name) {
  if (!font_name || !*font_name) return {};
  PangoFontDescription* desc = pango_font_description_from_string(font_name);
  const char* family = desc ? pango_font_description_get_family(desc) : nullptr;
  std::string out = family ? family : "";
  if (desc) pango_font_description_free(desc);
  return out;
}

// GNOME keeps the monospace face in its own settings; other desktops leave
// the generic family to fontconfig.
GSettings* interface_settings() {
  static GSettings* settings = [] {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    GSettings* s = nullptr;
    if (schema && g_settings_schema_has_key(schema, "monospace-font-name"))
      s = g_settings_new("org.gnome.desktop.interface");
    if (schema) g_settings_schema_unref(schema);
    return s;
  }();
  return settings;
}

void apply(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  gchar* font_name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-font-name", &font_name, nullptr);
  const std::string ui = family_of(font_name);
  g_free(font_name);
  if (!ui.empty()) {
    webkit_settings_set_default_font_family(settings, ui.c_str());
    webkit_settings_set_sans_serif_font_family(settings, ui.c_str());
  }
  // The engine reads the desktop's wish for less motion once, early; the page
  // is told it, and again whenever it changes.
  gboolean animations = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
  const char* script = animations ? "document.documentElement.dataset.motion = 'full'"
                                  : "document.documentElement.dataset.motion = 'reduce'";
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (GSettings* gnome = interface_settings()) {
    gchar* mono_name = g_settings_get_string(gnome, "monospace-font-name");
    const std::string mono = family_of(mono_name);
    g_free(mono_name);
    if (!mono.empty()) webkit_settings_set_monospace_font_family(settings, mono.c_str());
  }
}

constexpr GConnectFlags kNoFlags = static_cast<GConnectFlags>(0);

void on_change(GObject*, GParamSpec*, gpointer view) { apply(WEBKIT_WEB_VIEW(view)); }
void on_gnome_change(GSettings*, gchar*, gpointer view) { apply(WEBKIT_WEB_VIEW(view)); }
void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) apply(view);
}

}  // namespace

void follow_desktop_look(WebKitWebView* view) {
  apply(view);
  // Tied to the view: the handlers go when it does.
  GtkSettings* gtk = gtk_settings_get_default();
  g_signal_connect_object(gtk, "notify::gtk-font-name", G_CALLBACK(on_change), view, kNoFlags);
  g_signal_connect_object(gtk, "notify::gtk-enable-animations", G_CALLBACK(on_change), view, kNoFlags);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  if (GSettings* gnome = interface_settings())
    g_signal_connect_object(gnome, "changed::monospace-font-name", G_CALLBACK(on_gnome_change), view,
                            kNoFlags);
}

}  // namespace mirn::platform
