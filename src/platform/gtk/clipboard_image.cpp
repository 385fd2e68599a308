#include "platform/gtk/clipboard_image.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "files/failure.h"

namespace mirn::platform {

namespace {

struct RichText {
  std::string html, plain;
};

enum Target : guint { kHtml, kText };

}  // namespace

void register_clipboard_commands(Dispatcher& d) {
  // The body is the HTML's length in bytes, a line feed, the HTML, then the plain text.
  d.allow("shell:copy_rich");
  d.add_immediate_raw("shell:copy_rich", [](Call& c) {
    const auto& bytes = c.raw().bytes;
    const std::string body(bytes.begin(), bytes.end());
    const std::size_t line = body.find('\n');
    std::size_t html_size = 0;
    bool ok = line != std::string::npos && line > 0 && line <= 12;
    for (std::size_t i = 0; ok && i < line; ++i) {
      ok = body[i] >= '0' && body[i] <= '9';
      html_size = html_size * 10 + static_cast<std::size_t>(body[i] - '0');
    }
    if (!ok || html_size > body.size() - line - 1) throw Failure("Mirn could not write to the clipboard.");
    auto* rich = new RichText{body.substr(line + 1, html_size), body.substr(line + 1 + html_size)};
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kHtml);
    gtk_target_list_add_text_targets(list, kText);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    const gboolean taken = gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, static_cast<guint>(count),
        [](GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
          const auto* r = static_cast<RichText*>(owner);
          if (info == kHtml)
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(r->html.data()), static_cast<gint>(r->html.size()));
          else
            gtk_selection_data_set_text(data, r->plain.data(), static_cast<gint>(r->plain.size()));
        },
        [](GtkClipboard*, gpointer owner) { delete static_cast<RichText*>(owner); }, rich);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!taken) {
      delete rich;
      throw Failure("Mirn could not write to the clipboard.");
    }
    return Answer::null();
  });

  d.allow("shell:clipboard_image");
  d.add_async("shell:clipboard_image", {}, [](std::shared_ptr<Call>, Reply reply) {
    auto* pending = new Reply(std::move(reply));
    gtk_clipboard_request_image(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
          std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
          gchar* buffer = nullptr;
          gsize size = 0;
          if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
            (*answer)(Answer::null());
            return;
          }
          std::string bytes(buffer, size);
          g_free(buffer);
          (*answer)(Answer::raw(std::move(bytes)));
        },
        pending);
  });
}

}  // namespace mirn::platform
