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

void on_change(GObject*, GParamSpec*, gpointer view) {
  apply(WEBKIT_WEB_VIEW(view));
}
void on_gnome_change(GSettings*, gchar*, gpointer view) {
  apply(WEBKIT_WEB_VIEW(view));
}
void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) apply(view);
}

// ---- the desktop's colour scheme ----

// What the desktop prefers, as each source says it: the settings portal
// (sandboxes and every modern desktop), GNOME's own setting, or nothing.
// The portal, once it has answered, outranks GNOME's setting.
enum class Scheme { Unknown, NoPreference, Dark, Light };
Scheme portal_scheme = Scheme::Unknown;
Scheme gnome_scheme = Scheme::Unknown;

void apply_scheme() {
  const Scheme s = portal_scheme != Scheme::Unknown ? portal_scheme : gnome_scheme;
  // Without a preference the GTK theme decides, which the engine reads itself
  // (a "-dark" theme is dark).
  const gboolean dark = s == Scheme::Dark;
  gboolean now = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &now, nullptr);
  if (now != dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

Scheme from_portal_value(GVariant* value) {
  // The value may come wrapped in one or two variants.
  GVariant* v = g_variant_ref(value);
  while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(v);
    g_variant_unref(v);
    v = inner;
  }
  Scheme s = Scheme::Unknown;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
    const guint32 n = g_variant_get_uint32(v);
    s = n == 1 ? Scheme::Dark : n == 2 ? Scheme::Light : Scheme::NoPreference;
  }
  g_variant_unref(v);
  return s;
}

void on_portal_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                       gpointer) {
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(params, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
    portal_scheme = from_portal_value(value);
    apply_scheme();
  }
  if (value) g_variant_unref(value);
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;  // no portal, or no such setting: GNOME's setting or the theme decides
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  portal_scheme = from_portal_value(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  apply_scheme();
}

void on_gnome_scheme(GSettings* settings, gchar*, gpointer) {
  gchar* value = g_settings_get_string(settings, "color-scheme");
  gnome_scheme = g_strcmp0(value, "prefer-dark") == 0    ? Scheme::Dark
                 : g_strcmp0(value, "prefer-light") == 0 ? Scheme::Light
                                                         : Scheme::NoPreference;
  g_free(value);
  apply_scheme();
}

}  // namespace

void follow_desktop_colour_scheme() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (schema && g_settings_schema_has_key(schema, "color-scheme")) {
    static GSettings* gnome = g_settings_new("org.gnome.desktop.interface");
    g_signal_connect(gnome, "changed::color-scheme", G_CALLBACK(on_gnome_scheme), nullptr);
    on_gnome_scheme(gnome, nullptr, nullptr);
  }
  if (schema) g_settings_schema_unref(schema);

  // Asked without waiting: a portal started on demand can take a while.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_signal_subscribe(bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings",
                                     "SettingChanged", "/org/freedesktop/portal/desktop", nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_portal_changed, nullptr, nullptr);
  g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                         "org.freedesktop.portal.Settings", "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_portal_read, nullptr);
  g_object_unref(bus);
}

void follow_desktop_look(WebKitWebView* view) {
  apply(view);
  // Tied to the view: the handlers go when it does.
  GtkSettings* gtk = gtk_settings_get_default();
  g_signal_connect_object(gtk, "notify::gtk-font-name", G_CALLBACK(on_change), view, kNoFlags);
  g_signal_connect_object(gtk, "notify::gtk-enable-animations", G_CALLBACK(on_change), view, kNoFlags);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  if (GSettings* gnome = interface_settings())
    g_signal_connect_object(gnome, "changed::monospace-font-name", G_CALLBACK(on_gnome_change), view, kNoFlags);
}

}  // namespace mirn::platform
