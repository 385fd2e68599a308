/*
 * Answers a command with the clipboard's picture as PNG bytes, or null when there is none or
 * encoding fails. GTK hands over the picture later, in a callback.
 */
#include "platform/gtk/clipboard_image.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace mirn::platform {

void register_clipboard_commands(Dispatcher& d) {
  d.allow("shell:clipboard_image");
  d.add_async("shell:clipboard_image", {}, [](std::shared_ptr<Call>, Reply reply) {
    // A C callback cannot capture, so the reply travels on the heap; the callback's unique_ptr
    // frees it on both paths.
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
