/*
 * Moves text and pictures between the GTK clipboard and the page. Reads finish later, in GTK
 * callbacks: the reply travels on the heap as a bare pointer until the last callback takes it into
 * a unique_ptr, answers and frees it. Writing is immediate, but GTK asks for the content only when
 * some program pastes, so that content stays on the heap until GTK's clear callback deletes it.
 */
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

// Given to GTK with each offered format and handed back as `info`, which tells the paste callback
// which of the two texts is wanted.
enum Target : guint { kHtml, kText };

// Clipboard HTML as UTF-8: some programs write it in UTF-16 behind a byte-order mark.
std::string html_text(GtkSelectionData* data) {
  // GTK reports a negative length when the clipboard has no such format; that and empty data both
  // give empty text.
  const gint length = data ? gtk_selection_data_get_length(data) : -1;
  if (length <= 0) return {};
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = length > 1 ? static_cast<unsigned char>(bytes[1]) : 0;
  gchar* converted = nullptr;
  // FF FE marks little-endian and FE FF big-endian. The two mark bytes are skipped, and a failed
  // conversion leaves null, which becomes empty text below.
  if ((b0 == 0xff && b1 == 0xfe) || (b0 == 0xfe && b1 == 0xff))
    converted =
        g_convert(bytes + 2, length - 2, "UTF-8", b0 == 0xff ? "UTF-16LE" : "UTF-16BE", nullptr, nullptr, nullptr);
  else
    converted = g_utf8_make_valid(bytes, length);
  std::string out = converted ? converted : "";
  g_free(converted);
  return out;
}

// Carries the reply and the HTML from the first clipboard request to the second.
struct ClipboardRead {
  Reply reply;
  std::string html;
};

}  // namespace

void register_clipboard_commands(Dispatcher& d) {
  // "shell:clipboard_text": the clipboard's HTML and plain text, whoever put
  // them there; the web view hands the page only what Mirn copied itself.
  d.add_async("shell:clipboard_text", {}, [](std::shared_ptr<Call>, Reply reply) {
    auto* read = new ClipboardRead{std::move(reply), {}};
    gtk_clipboard_request_contents(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), gdk_atom_intern_static_string("text/html"),
        [](GtkClipboard* clipboard, GtkSelectionData* data, gpointer pending) {
          static_cast<ClipboardRead*>(pending)->html = html_text(data);
          // The plain text is requested only once the HTML is stored. The same pointer goes on to
          // the inner callback, so it must not be freed here.
          gtk_clipboard_request_text(
              clipboard,
              [](GtkClipboard*, const gchar* text, gpointer pending) {
                std::unique_ptr<ClipboardRead> done(static_cast<ClipboardRead*>(pending));
                gchar* valid = text ? g_utf8_make_valid(text, -1) : nullptr;
                Json answer = {{"html", done->html}, {"text", valid ? valid : ""}};
                g_free(valid);
                done->reply(Answer::of(std::move(answer)));
              },
              pending);
        },
        read);
  });

  // The body is the HTML's length in bytes, a line feed, the HTML, then the plain text.
  d.add_immediate_raw("shell:copy_rich", [](Call& c) {
    const auto& bytes = c.raw().bytes;
    const std::string body(bytes.begin(), bytes.end());
    // For example, the body "8\n<b>a</b>a" has its line feed at 1 and an HTML size of 8: the HTML
    // is the 8 bytes from 2, and the plain text is the "a" at 10.
    const std::size_t line = body.find('\n');
    std::size_t html_size = 0;
    // At most 12 digits, so the sum below cannot overflow a 64-bit size.
    bool ok = line != std::string::npos && line > 0 && line <= 12;
    for (std::size_t i = 0; ok && i < line; ++i) {
      ok = body[i] >= '0' && body[i] <= '9';
      html_size = html_size * 10 + static_cast<std::size_t>(body[i] - '0');
    }
    // The order matters: `ok` means a line feed was found, so the subtraction cannot wrap below
    // zero.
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
          // The 8 is the number of bits per unit, which marks the HTML as plain bytes.
          if (info == kHtml)
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(r->html.data()), static_cast<gint>(r->html.size()));
          else
            gtk_selection_data_set_text(data, r->plain.data(), static_cast<gint>(r->plain.size()));
        },
        [](GtkClipboard*, gpointer owner) { delete static_cast<RichText*>(owner); }, rich);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    // When GTK refuses the clipboard it ignores both callbacks, so the texts have to be deleted
    // here.
    if (!taken) {
      delete rich;
      throw Failure("Mirn could not write to the clipboard.");
    }
    return Answer::null();
  });
  d.add_async("shell:clipboard_image", {}, [](std::shared_ptr<Call>, Reply reply) {
    auto* pending = new Reply(std::move(reply));
    gtk_clipboard_request_image(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
          std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
          gchar* buffer = nullptr;
          gsize size = 0;
          // No picture and a failed PNG encoding both answer null.
          if (!pixbuf || !gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
            (*answer)(Answer::null());
            return;
          }
          // Copied first, because the buffer belongs to GLib and is freed on the next line.
          std::string bytes(buffer, size);
          g_free(buffer);
          (*answer)(Answer::raw(std::move(bytes)));
        },
        pending);
  });
}

}  // namespace mirn::platform
