#pragma once

// The GTK shell's insides, shared by the files it is cut into: the window
// record, the shell's private state, and small GTK helpers. Only those files
// include this.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <thread>

#include "base/app_info.h"
#include "base/base64.h"
#include "bridge/text_pieces.h"
#include "bridge/uploads.h"
#include "files/identity.h"
#include "platform/gtk/compositing.h"
#include "platform/gtk/gtk_shell.h"

namespace mirn::platform {

namespace gtk_detail {

inline constexpr int kDefaultWidth = 860;
inline constexpr int kDefaultHeight = 800;
inline constexpr int kMinWidth = 480;
inline constexpr int kMinHeight = 360;
inline constexpr const char* kBackground = "#F7F1E5";
// A window whose page has not loaded by then is shown all the same.
inline constexpr guint kShowAtLatestMs = 2500;
// Byte answers at least this large skip the scheme stream, which the engine
// reads in small pieces.
inline constexpr size_t kBulkThreshold = 256 * 1024;
// Large bodies come in pieces of at most this size (less one byte) to this
// built-in, then the command that names the upload takes them whole.
inline constexpr const char* kUploadCommand = "shell:upload";
inline constexpr size_t kUploadPiece = (8u << 20) + 1;

template <class T>
struct GObjectPtr {
  T* p = nullptr;
  explicit GObjectPtr(T* v = nullptr) : p(v) {}
  ~GObjectPtr() {
    if (p) g_object_unref(p);
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
};

// "&File" becomes GTK's "_File"; "&&" a literal "&"; "_" a literal "_".
inline std::string gtk_mnemonic(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

// "Ctrl+Shift+S" to GTK's "<Control><Shift>s"; empty when GTK has no such key.
inline bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* mods) {
  *key = 0;
  *mods = GdkModifierType(0);
  std::string gtk_text;
  std::vector<std::string> parts;
  size_t start = 0;
  // A trailing "+" is the plus key itself ("Ctrl++").
  while (start < text.size()) {
    size_t plus = text.find('+', start);
    if (plus == start) plus = text.find('+', start + 1);
    if (plus == std::string::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  if (parts.empty()) return false;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    gchar* low = g_ascii_strdown(parts[i].c_str(), -1);
    std::string l(low);
    g_free(low);
    if (l == "ctrl" || l == "control" || l == "cmdorctrl" || l == "commandorcontrol")
      gtk_text += "<Control>";
    else if (l == "shift")
      gtk_text += "<Shift>";
    else if (l == "alt")
      gtk_text += "<Alt>";
    else if (l == "super" || l == "meta")
      gtk_text += "<Super>";
    else
      return false;
  }
  static const std::map<std::string, std::string> names = {
      {"enter", "Return"},
      {"return", "Return"},
      {"esc", "Escape"},
      {"escape", "Escape"},
      {"space", "space"},
      {"tab", "Tab"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"home", "Home"},
      {"end", "End"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"comma", "comma"},
      {"period", "period"},
      {"slash", "slash"},
      {"equal", "equal"},
      {"semicolon", "semicolon"},
      {"bracketleft", "bracketleft"},
      {"bracketright", "bracketright"},
      {"backslash", "backslash"},
      {"quote", "apostrophe"},
      {"backquote", "grave"},
  };
  const std::string& k = parts.back();
  gchar* low = g_ascii_strdown(k.c_str(), -1);
  std::string kl(low);
  g_free(low);
  if (auto it = names.find(kl); it != names.end()) {
    gtk_text += it->second;
  } else if (g_utf8_strlen(k.c_str(), -1) == 1) {
    gunichar ch = g_unichar_tolower(g_utf8_get_char(k.c_str()));
    const gchar* name = gdk_keyval_name(gdk_unicode_to_keyval(ch));
    if (!name) return false;
    gtk_text += name;
  } else {
    gtk_text += k;  // F1 … F24 and other GDK names
  }
  gtk_accelerator_parse(gtk_text.c_str(), key, mods);
  return *key != 0;
}

// Queues work for the main loop; safe from any thread, even while the shell
// is being torn down (work queued after the loop has ended never runs).
inline void post_to_main(std::function<void()> work) {
  auto* fn = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      fn, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct PendingRequest {
  WebKitURISchemeRequest* request;
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() { g_object_unref(request); }
};

inline SoupMessageHeaders* base_headers(const char* content_type) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", content_type);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", app::kPageOrigin);
  soup_message_headers_append(h, "Access-Control-Expose-Headers", "x-mirn-bulk");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  return h;
}

inline void finish(WebKitURISchemeRequest* request, int status, const char* reason, const char* content_type,
                   GBytes* body, SoupMessageHeaders* headers) {
  gsize size = 0;
  g_bytes_get_data(body, &size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream.p, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

inline void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  const char* type = "text/plain; charset=utf-8";
  GBytes* body = g_bytes_new(text.data(), text.size());
  finish(request, status,
         status == 403   ? "Forbidden"
         : status == 400 ? "Bad Request"
                         : "Unprocessable",
         type, body, base_headers(type));
  g_bytes_unref(body);
}

}  // namespace gtk_detail

using namespace gtk_detail;

struct GtkShell::Window {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menubar = nullptr;
  GtkAccelGroup* accel = nullptr;
  WebKitWebView* view = nullptr;
  std::map<std::string, GtkWidget*> menu_items;
  std::string title = app::kName;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  // The page draws its own caret where the keyboard is (the editor).
  bool own_caret = false;
  // The frame as last reported; the first configure only sets it, so that
  // placing a new window is not taken for the user moving it.
  std::optional<std::array<int, 4>> frame;
  bool handed_to_automation = false;
  bool host_load = false;  // the next navigation is one the host started
  bool shown = false;      // the window is put on screen once the page has loaded
  GtkCssProvider* css = nullptr;
  bool syncing = false;  // set while the host itself changes a check item
};

struct GtkShell::Impl {
  GtkShell* self;
  const AssetTable& assets;
  Dispatcher& dispatcher;
  GtkShellOptions options;
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows;
  bool running = false;
  std::function<void(const std::string&)> destroyed;
  std::function<void(const std::string&, const WindowSample&)> geometry;
  std::atomic<std::uint64_t> bulk_sequence{0};
  std::string background;  // the page colour new windows start with
  Uploads uploads;

  Impl(GtkShell* s, const AssetTable& a, Dispatcher& d, GtkShellOptions o)
      : self(s),
        assets(a),
        dispatcher(d),
        options(std::move(o)),
        uploads(static_cast<std::size_t>(std::max(d.body_limit("save_document"), d.body_limit("save_html"))) + 1) {}

  void diag(const std::string& line) const {
    if (options.diagnostic) options.diagnostic(line);
  }

  Window& find(const std::string& label) const {
    auto it = windows.find(label);
    if (it == windows.end()) throw WindowError("no window " + label);
    return *it->second;
  }

  Window* by_view(WebKitWebView* view) const {
    for (auto& [label, w] : windows)
      if (w->view == view) return w.get();
    return nullptr;
  }

  // ---- page origin ----

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data);

  // ---- command channel ----

  static void on_channel_request(WebKitURISchemeRequest* request, gpointer data);

  // Reads a request body in large steps straight into the request, without
  // blocking the main loop, then dispatches it.
  struct BodyRead {
    Impl* impl;
    std::shared_ptr<Request> req;
    std::shared_ptr<PendingRequest> pending;
    GInputStream* stream;  // our own reference
    std::size_t have;
    std::size_t most;  // bytes worth reading at all
    ~BodyRead() { g_object_unref(stream); }
  };

  void read_body(std::shared_ptr<BodyRead> read, std::size_t expected);

  static void continue_body(std::shared_ptr<BodyRead> read);

  static std::string header_of(const Request& req, const char* name);

  // A whole body is in: an upload piece is kept, any other call dispatched.
  void body_done(const std::shared_ptr<Request>& req, const std::shared_ptr<PendingRequest>& pending);

  void dispatch(const std::shared_ptr<Request>& req, const std::shared_ptr<PendingRequest>& pending);

  void answer_request(const std::shared_ptr<PendingRequest>& pending, Answer answer);

  static GBytes* shared_bytes(const std::shared_ptr<const std::string>& bytes, std::size_t offset, std::size_t size);

  static void finish_bytes(WebKitURISchemeRequest* request, const std::shared_ptr<const std::string>& bytes,
                           const char* bulk_token = nullptr);

  // A large answer travelling to the page in pieces, base64 or text.
  struct Transfer {
    std::shared_ptr<PendingRequest> pending;
    std::shared_ptr<const std::string> bytes;
    std::string token;
    std::size_t pieces = 0;
    std::size_t delivered = 0;
    bool refused = false;
  };
  // A multiple of 3, so that every piece encodes without padding but the last.
  static constexpr std::size_t kPiece = 3u << 20;
  static constexpr std::size_t kTextPiece = 4u << 20;

  void answer_bytes(const std::shared_ptr<PendingRequest>& pending, std::shared_ptr<const std::string> bytes);

  // `text_bytes`: how many document bytes a text piece holds; -1 for base64.
  void deliver_piece(const std::shared_ptr<Transfer>& t, std::size_t index, const std::shared_ptr<std::string>& text,
                     double text_bytes);

  static void piece_done(const std::shared_ptr<Transfer>& t, bool taken);

  // ---- windows ----

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);

  static void on_destroy(GtkWidget*, gpointer data);

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data);

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);

  // GTK speaks logical pixels; the record takes physical ones with their factor.
  static void report_geometry(Window& w, bool state_changed);

  // The page sees every key first, so that its dialogs, fields and the editor keep theirs;
  // the web view hands back what the page leaves alone, and only then do accelerators
  // and mnemonics act on it.
  static gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer);

  static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer data);

  // One navigation per window: the loads the host starts itself. Links,
  // forms, reloads and scripts of the page never replace it, whatever they
  // point at, so the window never shows a page that has lost its document.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);

  static void load_page(Window& w);

  void show(const std::string& label);

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);

  // The page's background, used for the window and its web view until the
  // page paints, so that no window flashes GTK's grey first.
  void paint_background(Window& w, const std::string& colour);
  // The web view's own caret blinks beneath a page's drawn one, invisible,
  // waking the window at every blink: it rests while the focused window's
  // page draws its own, and blinks as the desktop says anywhere else.
  void rest_native_caret();
  bool native_caret_resting = false;

  // The web view's own menu, cut down to what a writer uses on text:
  // spelling suggestions first, then the clipboard. Nothing that navigates.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);

  // Under automation: the texts of the last context menu, as shown.
  std::vector<std::string> last_context_menu;
  void note_context_menu(WebKitContextMenu* menu);

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data);

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data);

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

  std::string bridge_script(const std::string& label) const;

  // ---- menus ----

  // A shortcut after a tab is shown where an accelerator would stand, without binding it.
  static void set_item_text(GtkWidget* widget, const std::string& text);

  GtkWidget* build_menu_item(Window& w, const MenuItem& item, bool popup,
                             std::shared_ptr<std::optional<std::string>> chosen, GtkWidget* radio_before = nullptr);

  void set_accelerator(Window& w, GtkWidget* widget, const std::string& text);

  static Impl* current;
};

}  // namespace mirn::platform
