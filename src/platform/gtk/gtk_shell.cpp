#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/channel_guard.h"
#include "platform/gtk/desktop_look.h"
#include "platform/gtk/file_drop.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "main/app_info.h"
#include "main/base64.h"
#include "main/text_pieces.h"
#include "main/uploads.h"

namespace mirn::platform {

namespace {

constexpr int kDefaultWidth = 860;
constexpr int kDefaultHeight = 800;
constexpr int kMinWidth = 480;
constexpr int kMinHeight = 360;
constexpr const char* kBackground = "#F7F1E5";
// A window whose page has not loaded by then is shown all the same.
constexpr guint kShowAtLatestMs = 2500;
// Byte answers at least this large skip the scheme stream, which the engine
// reads in small pieces.
constexpr size_t kBulkThreshold = 256 * 1024;
// Large bodies come in pieces of at most this size (less one byte) to this
// built-in, then the command that names the upload takes them whole.
constexpr const char* kUploadCommand = "shell:upload";
constexpr size_t kUploadPiece = (8u << 20) + 1;

// Without a GPU render node, compositing runs on a software rasteriser that
// redraws the whole window for every caret blink and keystroke: drawing
// without it repaints only what changed. MIRN_COMPOSITING=on|off overrides.
bool composite_on_gpu() {
  static const bool on = [] {
    const char* forced = g_getenv("MIRN_COMPOSITING");
    if (forced && std::strcmp(forced, "on") == 0) return true;
    if (forced && std::strcmp(forced, "off") == 0) return false;
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool render_node = false;
    while (const char* name = g_dir_read_name(dir)) {
      if (g_str_has_prefix(name, "renderD")) render_node = true;
    }
    g_dir_close(dir);
    return render_node;
  }();
  return on;
}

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

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && g_ascii_isxdigit(s[i + 1]) && g_ascii_isxdigit(s[i + 2])) {
      out.push_back(static_cast<char>(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// "&File" becomes GTK's "_File"; "&&" a literal "&"; "_" a literal "_".
std::string gtk_mnemonic(const std::string& text) {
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
bool parse_accelerator(const std::string& text, guint* key, GdkModifierType* mods) {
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
      {"enter", "Return"},     {"return", "Return"},       {"esc", "Escape"},     {"escape", "Escape"},
      {"space", "space"},      {"tab", "Tab"},             {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"del", "Delete"},       {"insert", "Insert"},       {"up", "Up"},          {"down", "Down"},
      {"left", "Left"},        {"right", "Right"},         {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"home", "Home"},        {"end", "End"},             {"plus", "plus"},      {"minus", "minus"},
      {"comma", "comma"},      {"period", "period"},       {"slash", "slash"},    {"equal", "equal"},
      {"semicolon", "semicolon"}, {"bracketleft", "bracketleft"}, {"bracketright", "bracketright"},
      {"backslash", "backslash"}, {"quote", "apostrophe"}, {"backquote", "grave"},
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
void post_to_main(std::function<void()> work) {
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

SoupMessageHeaders* base_headers(const char* content_type) {
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", content_type);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", app::kPageOrigin);
  soup_message_headers_append(h, "Access-Control-Expose-Headers", "x-mirn-bulk");
  soup_message_headers_append(h, "Cache-Control", "no-store");
  return h;
}

void finish(WebKitURISchemeRequest* request, int status, const char* reason, const char* content_type,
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

void finish_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
  const char* type = "text/plain; charset=utf-8";
  GBytes* body = g_bytes_new(text.data(), text.size());
  finish(request, status, status == 403 ? "Forbidden" : status == 400 ? "Bad Request" : "Unprocessable", type, body,
         base_headers(type));
  g_bytes_unref(body);
}

// The desktop's languages (from the locale) that have a dictionary here;
// English when none has.
std::vector<std::string> spelling_languages() {
  std::vector<std::string> out;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    std::string lang(*name);
    lang = lang.substr(0, lang.find_first_of(".@"));
    if (lang.size() < 2 || lang == "C" || lang == "POSIX") continue;
    if (std::find(out.begin(), out.end(), lang) != out.end()) continue;
    for (const char* folder : {"/usr/share/hunspell/", "/usr/share/myspell/"}) {
      if (g_file_test((folder + lang + ".dic").c_str(), G_FILE_TEST_EXISTS)) {
        out.push_back(lang);
        break;
      }
    }
  }
  if (out.empty()) out.push_back("en_US");
  return out;
}

}  // namespace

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
        uploads(static_cast<std::size_t>(d.body_limit("save_document")) + 1) {}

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

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin_prefix = std::string(app::kPageOrigin) + "/";
    if (!g_str_has_prefix(uri, origin_prefix.c_str())) {
      finish_text(request, 403, "Not Mirn's page.");
      return;
    }
    try {
      std::string path = webkit_uri_scheme_request_get_path(request);
      ServedAsset asset = impl->assets.serve(percent_decode(path), [impl](const std::string& l) { impl->diag(l); });
      SoupMessageHeaders* headers = base_headers(asset.content_type.c_str());
      if (asset.content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
      auto* owned = new std::vector<std::uint8_t>(std::move(asset.body));
      GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                                owned);
      finish(request, 200, "OK", asset.content_type.c_str(), body, headers);
      g_bytes_unref(body);
    } catch (const std::exception& e) {
      impl->diag(std::string(app::kName) + ": asset failed: " + e.what());
      GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
      webkit_uri_scheme_request_finish_error(request, err);
      g_error_free(err);
    }
  }

  // ---- command channel ----

  static void on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* w = view ? impl->by_view(view) : nullptr;
    const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
    const std::string page_prefix = std::string(app::kPageOrigin) + "/";
    SoupMessageHeaders* in_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = in_headers ? soup_message_headers_get_one(in_headers, "Origin") : nullptr;
    if (!w || !view_uri || !g_str_has_prefix(view_uri, page_prefix.c_str()) ||
        (origin && std::strcmp(origin, app::kPageOrigin) != 0)) {
      finish_text(request, 403, "Only Mirn's own page may call its commands.");
      return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::strcmp(method, "POST") != 0) {
      finish_text(request, 400, "Mirn's commands are called with POST.");
      return;
    }

    auto req = std::make_shared<Request>();
    std::string path = webkit_uri_scheme_request_get_path(request);
    req->name = percent_decode(path.empty() ? path : path.substr(1));
    req->label = w->label;
    if (in_headers) {
      SoupMessageHeadersIter iter;
      soup_message_headers_iter_init(&iter, in_headers);
      const char *name, *value;
      while (soup_message_headers_iter_next(&iter, &name, &value)) {
        if (g_ascii_strcasecmp(name, "content-type") == 0) req->content_type = value;
        req->headers.emplace_back(name, value);
      }
    }

    auto pending = std::make_shared<PendingRequest>(request);
    const std::string upload = header_of(*req, "x-mirn-upload");
    const bool piece = req->name == kUploadCommand;
    std::size_t expected = 0;
    if (in_headers) {
      const goffset length = soup_message_headers_get_content_length(in_headers);
      if (length > 0) expected = static_cast<std::size_t>(length);
    }
    // A command naming an upload takes the pieces sent before as its body.
    if (!upload.empty() && !piece) {
      std::optional<Bytes> staged = impl->uploads.take(req->label, upload);
      if (!staged || expected > 0) {
        finish_text(request, 400, "Mirn could not read the call.");
        return;
      }
      req->body = std::move(*staged);
      const std::uint64_t limit = impl->dispatcher.body_limit(req->name);
      if (req->body.size() > limit) req->body.resize(static_cast<std::size_t>(limit) + 1);
      impl->dispatch(req, pending);
      return;
    }
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
      impl->body_done(req, pending);
      return;
    }
    // The request keeps the body stream alive itself (whatever its annotation
    // says, the request drops it when it finishes); the read holds its own ref.
    // Never more than one byte past what the command takes: the dispatcher
    // then refuses it with its sentence, and a huge body is never held.
    const std::size_t limit = piece ? kUploadPiece
                                    : static_cast<std::size_t>(std::min<std::uint64_t>(
                                          impl->dispatcher.body_limit(req->name),
                                          std::numeric_limits<std::size_t>::max() - 1));
    impl->read_body(
        std::make_shared<BodyRead>(BodyRead{impl, req, pending, G_INPUT_STREAM(g_object_ref(body)), 0, limit + 1}),
        std::min(expected, limit));
  }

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

  void read_body(std::shared_ptr<BodyRead> read, std::size_t expected) {
    read->req->body.resize(std::min(std::max<std::size_t>(expected + 1, 64 * 1024), read->most));
    continue_body(std::move(read));
  }

  static void continue_body(std::shared_ptr<BodyRead> read) {
    Bytes& body = read->req->body;
    if (read->have >= read->most) {
      body.resize(read->have);
      read->impl->body_done(read->req, read->pending);
      return;
    }
    if (read->have == body.size()) body.resize(std::min(body.size() * 2, read->most));
    auto* holder = new std::shared_ptr<BodyRead>(read);
    g_input_stream_read_async(
        read->stream, body.data() + read->have, std::min<std::size_t>(body.size() - read->have, 16u << 20),
        G_PRIORITY_DEFAULT, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<BodyRead>> holder(static_cast<std::shared_ptr<BodyRead>*>(data));
          std::shared_ptr<BodyRead> read = *holder;
          GError* err = nullptr;
          const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &err);
          if (n < 0) {
            if (err) g_error_free(err);
            finish_text(read->pending->request, 400, "Mirn could not read the call.");
            return;
          }
          if (n == 0) {
            read->req->body.resize(read->have);
            read->impl->body_done(read->req, read->pending);
            return;
          }
          read->have += static_cast<std::size_t>(n);
          continue_body(read);
        },
        holder);
  }

  static std::string header_of(const Request& req, const char* name) {
    for (const auto& [key, value] : req.headers)
      if (g_ascii_strcasecmp(key.c_str(), name) == 0) return value;
    return {};
  }

  // A whole body is in: an upload piece is kept, any other call dispatched.
  void body_done(const std::shared_ptr<Request>& req, const std::shared_ptr<PendingRequest>& pending) {
    if (req->name != kUploadCommand) {
      dispatch(req, pending);
      return;
    }
    const std::string offset_text = header_of(*req, "x-mirn-offset");
    char* end = nullptr;
    const unsigned long long offset = std::strtoull(offset_text.c_str(), &end, 10);
    std::optional<std::string> refused;
    if (offset_text.empty() || !end || *end != '\0' || req->body.size() > kUploadPiece - 1) {
      refused = "Mirn could not read the call.";
    } else {
      refused = uploads.append(req->label, header_of(*req, "x-mirn-upload"), offset, req->body.data(),
                               req->body.size());
    }
    if (refused) {
      finish_text(pending->request, 400, *refused);
      return;
    }
    answer_request(pending, Answer::null());
  }

  void dispatch(const std::shared_ptr<Request>& req, const std::shared_ptr<PendingRequest>& pending) {
    dispatcher.dispatch(std::move(*req), [this, pending](Answer answer) {
      auto shared = std::make_shared<Answer>(std::move(answer));
      self->run_on_main([this, pending, shared] { answer_request(pending, std::move(*shared)); });
    });
  }

  void answer_request(const std::shared_ptr<PendingRequest>& pending, Answer answer) {
    WebKitURISchemeRequest* request = pending->request;
    switch (answer.kind) {
      case Answer::Kind::Json: {
        std::string text = json_text(answer.json);
        const char* type = "application/json";
        GBytes* body = g_bytes_new(text.data(), text.size());
        finish(request, 200, "OK", type, body, base_headers(type));
        g_bytes_unref(body);
        return;
      }
      case Answer::Kind::Bytes:
        answer_bytes(pending, answer.bytes ? std::move(answer.bytes) : std::make_shared<const std::string>());
        return;
      case Answer::Kind::Error:
        finish_text(request, 422, answer.text);
        return;
      case Answer::Kind::Refused:
        finish_text(request, 403, answer.text);
        return;
    }
  }

  static GBytes* shared_bytes(const std::shared_ptr<const std::string>& bytes, std::size_t offset, std::size_t size) {
    auto* keep = new std::shared_ptr<const std::string>(bytes);
    return g_bytes_new_with_free_func(bytes->data() + offset, size,
                                      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                      keep);
  }

  static void finish_bytes(WebKitURISchemeRequest* request, const std::shared_ptr<const std::string>& bytes,
                           const char* bulk_token = nullptr) {
    const char* type = "application/octet-stream";
    SoupMessageHeaders* headers = base_headers(type);
    GBytes* body;
    if (bulk_token) {
      soup_message_headers_append(headers, "x-mirn-bulk", bulk_token);
      body = g_bytes_new(nullptr, 0);
    } else {
      body = shared_bytes(bytes, 0, bytes->size());
    }
    finish(request, 200, "OK", type, body, headers);
    g_bytes_unref(body);
  }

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

  void answer_bytes(const std::shared_ptr<PendingRequest>& pending, std::shared_ptr<const std::string> bytes) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(pending->request);
    if (bytes->size() < kBulkThreshold || !view) {
      finish_bytes(pending->request, bytes);
      return;
    }
    // The engine reads a scheme answer in small pieces, which is slow for a
    // large document: the bytes go to the page as a few base64 arguments
    // first, encoded off the main thread, and the answer then names them.
    auto t = std::make_shared<Transfer>();
    t->pending = pending;
    t->bytes = std::move(bytes);
    t->token = "b" + std::to_string(++bulk_sequence);
    // A caller that takes text gets plain UTF-8 as strings: the engine turns
    // those into page strings much faster than the page decodes bytes.
    SoupMessageHeaders* in_headers = webkit_uri_scheme_request_get_http_headers(pending->request);
    const char* accept = in_headers ? soup_message_headers_get_one(in_headers, "x-mirn-accept") : nullptr;
    const bool text_wanted = accept && std::strcmp(accept, "text") == 0;
    std::thread([this, t, text_wanted] {
      const std::string_view all(*t->bytes);
      std::optional<std::vector<std::size_t>> ends;
      if (text_wanted) ends = plain_text_pieces(all, kTextPiece);
      if (ends) {
        t->pieces = ends->size();
        std::size_t at = 0;
        for (std::size_t k = 0; k < ends->size(); ++k) {
          auto text = std::make_shared<std::string>(all.substr(at, (*ends)[k] - at));
          const std::size_t count = text->size();
          post_to_main([this, t, k, text, count] { deliver_piece(t, k, text, static_cast<double>(count)); });
          at = (*ends)[k];
        }
        return;
      }
      t->pieces = (all.size() + kPiece - 1) / kPiece;
      for (std::size_t k = 0; k < t->pieces; ++k) {
        const std::size_t offset = k * kPiece;
        auto text = std::make_shared<std::string>(base64_encode(all.substr(offset, std::min(kPiece, all.size() - offset))));
        post_to_main([this, t, k, text] { deliver_piece(t, k, text, -1); });
      }
    }).detach();
  }

  // `text_bytes`: how many document bytes a text piece holds; -1 for base64.
  void deliver_piece(const std::shared_ptr<Transfer>& t, std::size_t index, const std::shared_ptr<std::string>& text,
                     double text_bytes) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(t->pending->request);
    if (!view || t->refused) {
      piece_done(t, false);
      return;
    }
    auto* keep = new std::shared_ptr<std::string>(text);
    GVariant* data = g_variant_new_from_data(G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
                                             [](gpointer p) { delete static_cast<std::shared_ptr<std::string>*>(p); },
                                             keep);
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "token", g_variant_new_string(t->token.c_str()));
    g_variant_builder_add(&args, "{sv}", "index", g_variant_new_double(static_cast<double>(index)));
    g_variant_builder_add(&args, "{sv}", "size", g_variant_new_double(static_cast<double>(t->bytes->size())));
    g_variant_builder_add(&args, "{sv}", "data", data);
    g_variant_builder_add(&args, "{sv}", "textBytes", g_variant_new_double(text_bytes));
    auto* holder = new std::shared_ptr<Transfer>(t);
    webkit_web_view_call_async_javascript_function(
        view, "return window.__mirnBulk ? window.__mirnBulk(token, index, size, data, textBytes) === true : false;", -1,
        g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          std::unique_ptr<std::shared_ptr<Transfer>> holder(static_cast<std::shared_ptr<Transfer>*>(p));
          GError* err = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          if (err) g_error_free(err);
          piece_done(*holder, taken);
        },
        holder);
  }

  static void piece_done(const std::shared_ptr<Transfer>& t, bool taken) {
    if (!taken) t->refused = true;
    if (++t->delivered < t->pieces) return;
    // A page that did not take every piece gets the bytes the slow way.
    finish_bytes(t->pending->request, t->bytes, t->refused ? nullptr : t->token.c_str());
  }

  // ---- windows ----

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    current->self->request_close(w->label);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    Impl* impl = current;
    const std::string label = w->label;
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    if (w->accel) g_object_unref(w->accel);
    if (w->css) g_object_unref(w->css);
    impl->windows.erase(label);
    impl->uploads.forget_window(label);
    if (impl->destroyed) impl->destroyed(label);
    if (impl->windows.empty() && impl->running) gtk_main_quit();
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    w->maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->minimized = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED)) report_geometry(*w, true);
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    report_geometry(*static_cast<Window*>(data), false);
    return FALSE;
  }

  // GTK speaks logical pixels; the record takes physical ones with their factor.
  static void report_geometry(Window& w, bool state_changed) {
    Impl* impl = current;
    if (!impl || !impl->geometry || !w.window) return;
    WindowSample s;
    s.minimized = w.minimized;
    s.maximized = w.maximized;
    if (!s.minimized && !s.maximized) {
      gint x = 0, y = 0, width = 0, height = 0;
      gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
      gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
      const std::array<int, 4> frame{x, y, width, height};
      const bool first = !w.frame;
      const bool same = w.frame == frame;
      w.frame = frame;
      if (first || (same && !state_changed)) return;
      const double scale = gtk_widget_get_scale_factor(w.window);
      s.outer_x = x * scale;
      s.outer_y = y * scale;
      s.inner_width = width * scale;
      s.inner_height = height * scale;
      s.scale = scale;
    }
    impl->geometry(w.label, s);
  }

  // The page sees every key first, so that its dialogs, fields and the editor keep theirs;
  // the web view hands back what the page leaves alone, and only then do accelerators
  // and mnemonics act on it.
  static gboolean on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (!focus || !WEBKIT_IS_WEB_VIEW(focus)) return FALSE;
    if (gtk_window_propagate_key_event(GTK_WINDOW(window), event)) return TRUE;
    // The web view hands an unhandled key back by dispatching it again; had
    // this handler returned FALSE, GTK's own window handler would pass it to
    // the web view a second time, which sends it to the page once more, for
    // ever. Accelerators and mnemonics were the only ones still to ask.
    gtk_window_activate_key(GTK_WINDOW(window), event);
    return TRUE;
  }

  static gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->focused = e->in;
    Json payload;
    payload["focused"] = static_cast<bool>(e->in);
    current->self->emit(w->label, "focus", payload);
    return FALSE;
  }

  // One navigation per window: the loads the host starts itself. Links,
  // forms, reloads and scripts of the page never replace it, whatever they
  // point at, so the window never shows a page that has lost its document.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      WebKitURIRequest* req = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(req);
      const std::string prefix = std::string(app::kPageOrigin) + "/";
      const bool own_origin = uri && g_str_has_prefix(uri, prefix.c_str());
      bool allowed = own_origin && w->host_load;
      // A WebDriver session loads addresses of its own; it never clicks,
      // submits or reloads through this door.
      if (own_origin && !allowed && current->options.automation &&
          webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER &&
          !webkit_navigation_action_is_user_gesture(action))
        allowed = true;
      if (!allowed) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      w->host_load = false;
      return FALSE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static void load_page(Window& w) {
    w.host_load = true;
    webkit_web_view_load_uri(w.view, (std::string(app::kPageOrigin) + "/index.html").c_str());
  }

  void show(const std::string& label) {
    auto it = windows.find(label);
    if (it == windows.end() || it->second->shown) return;
    it->second->shown = true;
    gtk_widget_show(it->second->window);
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // By the end of the load the page has its skeleton in its own colours.
    if (event == WEBKIT_LOAD_FINISHED) current->show(static_cast<Window*>(data)->label);
  }

  // The page's background, used for the window and its web view until the
  // page paints, so that no window flashes GTK's grey first.
  void paint_background(Window& w, const std::string& colour) {
    GdkRGBA bg;
    if (!gdk_rgba_parse(&bg, colour.c_str())) return;
    bg.alpha = 1;
    webkit_web_view_set_background_color(w.view, &bg);
    if (!w.css) {
      w.css = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(w.css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    gchar* rgb = gdk_rgba_to_string(&bg);
    // The menu bar keeps the desktop theme's own colours, readable on any page.
    const std::string rule = std::string("window { background-color: ") + rgb +
                             "; } menubar { background-color: @theme_bg_color; }";
    g_free(rgb);
    gtk_css_provider_load_from_data(w.css, rule.c_str(), -1, nullptr);
  }

  // The web view's own menu, cut down to what a writer uses on text:
  // spelling suggestions first, then the clipboard. Nothing that navigates.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer) {
    std::vector<WebKitContextMenuItem*> guesses;
    std::map<WebKitContextMenuAction, WebKitContextMenuItem*> editing;
    bool misspelled = false;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
      switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
          guesses.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
          misspelled = true;
          break;
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
          misspelled = true;
          break;
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
          if (!editing.contains(action)) editing[action] = WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item));
          break;
        default:
          break;
      }
    }
    webkit_context_menu_remove_all(menu);
    for (auto* item : guesses) {
      webkit_context_menu_append(menu, item);
      g_object_unref(item);
    }
    if (misspelled) {
      webkit_context_menu_append(
          menu, webkit_context_menu_item_new_from_stock_action_with_label(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
                                                                         "Ignore"));
      webkit_context_menu_append(
          menu, webkit_context_menu_item_new_from_stock_action_with_label(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
                                                                         "Add to Dictionary"));
    }
    bool separated = !misspelled;
    for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}) {
      auto it = editing.find(action);
      if (it == editing.end()) continue;
      if (!separated) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        separated = true;
      }
      webkit_context_menu_append(menu, it->second);
      g_object_unref(it->second);
      editing.erase(it);
    }
    if (current->options.automation) current->note_context_menu(menu);
    // Nothing a writer could use here: no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  // Under automation: the texts of the last context menu, as shown.
  std::vector<std::string> last_context_menu;
  void note_context_menu(WebKitContextMenu* menu) {
    last_context_menu.clear();
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      if (webkit_context_menu_item_is_separator(item)) {
        last_context_menu.push_back("-");
        continue;
      }
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GtkAction* action = webkit_context_menu_item_get_action(item);
      const gchar* text = action ? gtk_action_get_label(action) : nullptr;
      G_GNUC_END_IGNORE_DEPRECATIONS
      last_context_menu.push_back(text ? text : "");
    }
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* w = static_cast<Window*>(data);
    current->diag(std::string(app::kName) + ": window " + w->label + " failed: its page stopped (" +
                  (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory") + "); reloading");
    // The page boots again and asks for its document; the host still holds it.
    load_page(*w);
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    for (auto& [label, w] : impl->windows) {
      if (!w->handed_to_automation) {
        w->handed_to_automation = true;
        return w->view;
      }
    }
    return nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app::kName);
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
  }

  std::string bridge_script(const std::string& label) const {
    Json bridge;
    bridge["label"] = label;
    bridge["endpoint"] = app::kChannelEndpoint;
    std::string guard = kChannelGuardScript;
    guard.replace(guard.find("ENDPOINT"), 8, json_text(Json(app::kChannelEndpoint)));
    return "Object.defineProperty(window, '__mirnBridge', {value: Object.freeze(" + json_text(bridge) +
           "), enumerable: false, configurable: false, writable: false});\n" + guard;
  }

  // ---- menus ----

  // A shortcut after a tab is shown where an accelerator would stand, without binding it.
  static void set_item_text(GtkWidget* widget, const std::string& text) {
    const auto tab = text.find('\t');
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), gtk_mnemonic(text.substr(0, tab)).c_str());
    if (tab == std::string::npos) return;
    guint key;
    GdkModifierType mods;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    if (GTK_IS_ACCEL_LABEL(child) && parse_accelerator(text.substr(tab + 1), &key, &mods))
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
  }

  GtkWidget* build_menu_item(Window& w, const MenuItem& item, bool popup,
                             std::shared_ptr<std::optional<std::string>> chosen, GtkWidget* radio_before = nullptr) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        return gtk_separator_menu_item_new();
      case MenuItem::Kind::Predefined: {
        // The web view acts on its own selection; its keys stay the web view's.
        widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
        const char* command = item.role == "cut"    ? WEBKIT_EDITING_COMMAND_CUT
                              : item.role == "copy" ? WEBKIT_EDITING_COMMAND_COPY
                                                    : WEBKIT_EDITING_COMMAND_PASTE;
        set_item_text(widget, item.text + "\t" + (item.role == "cut" ? "Ctrl+X" : item.role == "copy" ? "Ctrl+C" : "Ctrl+V"));
        g_object_set_data(G_OBJECT(widget), "mirn-editing", const_cast<char*>(command));
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                           auto* win = static_cast<Window*>(data);
                           webkit_web_view_execute_editing_command(
                               win->view, static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "mirn-editing")));
                         }),
                         &w);
        return widget;
      }
      case MenuItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), item.mixed);
        break;
      case MenuItem::Kind::Radio:
        // Joined to the radio item before it, if any; no handler listens yet,
        // so choosing its state here tells the page nothing.
        widget = radio_before ? gtk_radio_menu_item_new_with_mnemonic_from_widget(GTK_RADIO_MENU_ITEM(radio_before),
                                                                                 gtk_mnemonic(item.text).c_str())
                              : gtk_radio_menu_item_new_with_mnemonic(nullptr, gtk_mnemonic(item.text).c_str());
        if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
        break;
      case MenuItem::Kind::Submenu: {
        widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
        GtkWidget* sub = gtk_menu_new();
        if (!popup) gtk_menu_set_accel_group(GTK_MENU(sub), w.accel);
        GtkWidget* radio = nullptr;
        for (const auto& child : item.items) {
          GtkWidget* built = build_menu_item(w, child, popup, chosen, radio);
          radio = child.kind == MenuItem::Kind::Radio ? built : nullptr;
          gtk_menu_shell_append(GTK_MENU_SHELL(sub), built);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
        break;
      }
      case MenuItem::Kind::Item:
        widget = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item.text).c_str());
        break;
    }
    if (item.kind != MenuItem::Kind::Submenu && item.text.find('\t') != std::string::npos) set_item_text(widget, item.text);
    gtk_widget_set_sensitive(widget, item.enabled);
    if (item.kind == MenuItem::Kind::Submenu) return widget;

    auto* id = new std::string(item.id);
    g_object_set_data_full(G_OBJECT(widget), "mirn-id", id, [](gpointer p) { delete static_cast<std::string*>(p); });
    if (popup) {
      auto* holder = new std::shared_ptr<std::optional<std::string>>(chosen);
      g_object_set_data_full(G_OBJECT(widget), "mirn-chosen", holder, [](gpointer p) {
        delete static_cast<std::shared_ptr<std::optional<std::string>>*>(p);
      });
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer) {
                         auto* h = static_cast<std::shared_ptr<std::optional<std::string>>*>(
                             g_object_get_data(G_OBJECT(mi), "mirn-chosen"));
                         **h = *static_cast<std::string*>(g_object_get_data(G_OBJECT(mi), "mirn-id"));
                       }),
                       nullptr);
      if (item.accelerator) {
        guint key;
        GdkModifierType mods;
        if (parse_accelerator(*item.accelerator, &key, &mods)) {
          GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
          if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
        }
      }
      return widget;
    }

    w.menu_items[item.id] = widget;
    if (item.accelerator) set_accelerator(w, widget, *item.accelerator);
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer data) {
                       auto* win = static_cast<Window*>(data);
                       if (win->syncing) return;
                       // Choosing a radio item activates the one it replaces too, which
                       // is left unchosen: that one was not chosen by anybody.
                       if (GTK_IS_RADIO_MENU_ITEM(mi) && !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(mi))) return;
                       Json payload;
                       payload["id"] = *static_cast<std::string*>(g_object_get_data(G_OBJECT(mi), "mirn-id"));
                       current->self->emit(win->label, "menu", payload);
                     }),
                     &w);
    return widget;
  }

  void set_accelerator(Window& w, GtkWidget* widget, const std::string& text) {
    auto* old = static_cast<std::pair<guint, GdkModifierType>*>(g_object_get_data(G_OBJECT(widget), "mirn-accel"));
    if (old) {
      gtk_widget_remove_accelerator(widget, w.accel, old->first, old->second);
      g_object_set_data(G_OBJECT(widget), "mirn-accel", nullptr);
    }
    guint key;
    GdkModifierType mods;
    if (text.empty() || !parse_accelerator(text, &key, &mods)) return;
    gtk_widget_add_accelerator(widget, "activate", w.accel, key, mods, GTK_ACCEL_VISIBLE);
    auto* stored = new std::pair<guint, GdkModifierType>(key, mods);
    g_object_set_data_full(G_OBJECT(widget), "mirn-accel", stored,
                           [](gpointer p) { delete static_cast<std::pair<guint, GdkModifierType>*>(p); });
  }

  static Impl* current;
};

GtkShell::Impl* GtkShell::Impl::current = nullptr;

GtkShell::GtkShell(const AssetTable& assets, Dispatcher& dispatcher, GtkShellOptions options)
    : impl_(std::make_unique<Impl>(this, assets, dispatcher, std::move(options))) {
  if (is_hex_colour(impl_->options.background)) impl_->background = impl_->options.background;
}

GtkShell::~GtkShell() {
  for (auto& [label, w] : impl_->windows) g_signal_handlers_disconnect_by_data(w->window, w.get());
  if (impl_->context) g_object_unref(impl_->context);
  if (Impl::current == impl_.get()) Impl::current = nullptr;
}

bool GtkShell::build(int* argc, char*** argv) {
  // The windows' class (and the icon) match the desktop entry, so that
  // desktops group the windows under it; set before GTK derives the class.
  g_set_prgname(app::kDesktopId);
  if (!gtk_init_check(argc, argv)) return false;
  Impl::current = impl_.get();
  g_set_application_name(app::kName);
  gtk_window_set_default_icon_name(app::kDesktopId);
  follow_desktop_colour_scheme();

  impl_->context = webkit_web_context_new();
  if (!impl_->context) return false;
  if (impl_->options.sandbox) webkit_web_context_set_sandbox_enabled(impl_->context, TRUE);
  webkit_web_context_set_cache_model(impl_->context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::vector<std::string> languages = spelling_languages();
  std::vector<const gchar*> language_ptrs;
  for (const auto& l : languages) language_ptrs.push_back(l.c_str());
  language_ptrs.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(impl_->context, language_ptrs.data());
  webkit_web_context_set_spell_checking_enabled(impl_->context, TRUE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  for (const char* scheme : {app::kPageScheme, app::kChannelScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(impl_->context, app::kPageScheme, &Impl::on_page_request, impl_.get(),
                                         nullptr);
  webkit_web_context_register_uri_scheme(impl_->context, app::kChannelScheme, &Impl::on_channel_request,
                                         impl_.get(), nullptr);
  if (impl_->options.automation) {
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started", G_CALLBACK(&Impl::on_automation_started), impl_.get());
  }
  return true;
}

void GtkShell::run() {
  if (impl_->windows.empty()) return;
  impl_->running = true;
  gtk_main();
  impl_->running = false;
}

void GtkShell::open_window(const std::string& label, const Placement& placement) {
  if (!impl_->context) throw WindowError("the shell is not built");
  if (impl_->windows.contains(label)) throw WindowError("the label is taken");
  auto w = std::make_unique<Window>();
  w->label = label;

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::string script = impl_->bridge_script(label);
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  if (!impl_->options.extra_user_script.empty()) {
    WebKitUserScript* extra =
        webkit_user_script_new(impl_->options.extra_user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, extra);
    webkit_user_script_unref(extra);
  }

  WebKitSettings* settings = webkit_settings_new();
  if (!composite_on_gpu()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                                   "user-content-manager", ucm, "settings", settings,
                                                   "is-controlled-by-automation", impl_->options.automation, nullptr));
  g_object_unref(ucm);
  g_object_unref(settings);
  if (!view_widget) throw WindowError("the web view could not be created");
  w->view = WEBKIT_WEB_VIEW(view_widget);
  follow_desktop_look(w->view);
  install_file_drop(*this, view_widget, label);

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A group of its own: a dialog modal to this window leaves the others usable.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(w->window));
  g_object_unref(group);
  gtk_window_set_title(GTK_WINDOW(w->window), app::kName);
  gtk_window_set_default_size(GTK_WINDOW(w->window), static_cast<int>(std::lround(placement.width)),
                              static_cast<int>(std::lround(placement.height)));
  if (placement.x && placement.y)
    gtk_window_move(GTK_WINDOW(w->window), *placement.x, *placement.y);
  else
    gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
  if (placement.maximize) gtk_window_maximize(GTK_WINDOW(w->window));
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  impl_->paint_background(*w, impl_->background.empty() ? kBackground : impl_->background);
  w->accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(w->window), w->accel);

  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  w->menubar = gtk_menu_bar_new();
  gtk_widget_set_no_show_all(w->menubar, TRUE);
  gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(w->box), view_widget, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window), w->box);

  Window* raw = w.get();
  g_signal_connect(w->window, "delete-event", G_CALLBACK(&Impl::on_delete), raw);
  g_signal_connect(w->window, "destroy", G_CALLBACK(&Impl::on_destroy), raw);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(&Impl::on_window_state), raw);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(&Impl::on_configure), raw);
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(&Impl::on_key_press), raw);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&Impl::on_focus), raw);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&Impl::on_focus), raw);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), raw);
  g_signal_connect(w->view, "create", G_CALLBACK(&Impl::on_create), raw);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), raw);
  g_signal_connect(w->view, "context-menu", G_CALLBACK(&Impl::on_context_menu), raw);

  impl_->windows[label] = std::move(w);
  Impl::load_page(*raw);
  gtk_widget_show_all(raw->box);
  gtk_widget_grab_focus(view_widget);
  // Shown once the page has loaded, in its colours; a page that never does is shown anyway.
  auto* pending = new std::string(label);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kShowAtLatestMs,
      [](gpointer data) -> gboolean {
        if (Impl::current) Impl::current->show(*static_cast<std::string*>(data));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<std::string*>(data); });
}

bool GtkShell::has_window(const std::string& label) const { return impl_->windows.contains(label); }

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : impl_->windows) out.push_back(label);
  return out;
}

void GtkShell::startup_complete(const std::string& startup_id) {
  gdk_notify_startup_complete_with_id(startup_id.c_str());
}

void GtkShell::bring_forward(const std::string& label) {
  Window& w = impl_->find(label);
  gtk_window_present(GTK_WINDOW(w.window));
}

void GtkShell::set_title(const std::string& label, const std::string& title) {
  Window& w = impl_->find(label);
  w.title = title;
  gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
}

void GtkShell::set_size(const std::string& label, int width, int height) {
  Window& w = impl_->find(label);
  // Never larger than the work area of the monitor the window is on: a page
  // asking for more would only make the web process paint what nobody sees.
  if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      width = std::min(width, area.width);
      height = std::min(height, area.height);
    }
  }
  gtk_window_resize(GTK_WINDOW(w.window), std::max(width, kMinWidth), std::max(height, kMinHeight));
}

void GtkShell::set_fullscreen(const std::string& label, bool on) {
  Window& w = impl_->find(label);
  if (on)
    gtk_window_fullscreen(GTK_WINDOW(w.window));
  else
    gtk_window_unfullscreen(GTK_WINDOW(w.window));
}

WindowState GtkShell::window_state(const std::string& label) const {
  const Window& w = impl_->find(label);
  WindowState s;
  gtk_window_get_position(GTK_WINDOW(w.window), &s.x, &s.y);
  gtk_window_get_size(GTK_WINDOW(w.window), &s.width, &s.height);
  s.scale = gtk_widget_get_scale_factor(w.window);
  s.maximized = w.maximized;
  s.fullscreen = w.fullscreen;
  s.focused = gtk_window_is_active(GTK_WINDOW(w.window));
  s.title = w.title;
  return s;
}

void GtkShell::request_close(const std::string& label) {
  Window& w = impl_->find(label);
  // The page decides when it listens for close requests; a page that does
  // not (or cannot answer) lets the window close.
  struct Ctx {
    Impl* impl;
    std::string label;
  };
  webkit_web_view_evaluate_javascript(
      w.view, "window.__mirnReceive ? window.__mirnReceive('close-requested', null) === true : false", -1, nullptr,
      nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
        const bool handled = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (err) g_error_free(err);
        if (!handled && ctx->impl->windows.contains(ctx->label)) ctx->impl->self->destroy(ctx->label);
      },
      new Ctx{impl_.get(), label});
}

void GtkShell::leave_step(const std::string& label, const std::string& step, std::function<void(bool)> answer) {
  Window& w = impl_->find(label);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "step", g_variant_new_string(step.c_str()));
  // The page may take its time: it may be asking the writer.
  webkit_web_view_call_async_javascript_function(
      w.view, "return window.__mirnLeave ? (await window.__mirnLeave(step)) !== false : true;", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        const bool refused = value && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (err) g_error_free(err);
        (*answer)(!refused);
      },
      new std::function<void(bool)>(std::move(answer)));
}

void GtkShell::destroy(const std::string& label) {
  Window& w = impl_->find(label);
  gtk_widget_destroy(w.window);
}

void GtkShell::set_menu(const std::string& label, const std::vector<MenuItem>& menu) {
  Window& w = impl_->find(label);
  w.menu_items.clear();
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.menubar));
  for (GList* l = children; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(children);
  for (const auto& item : menu) {
    GtkWidget* widget = impl_->build_menu_item(w, item, false, nullptr);
    gtk_menu_shell_append(GTK_MENU_SHELL(w.menubar), widget);
    // The bar itself is kept out of show_all until it has a menu; its items are not.
    gtk_widget_show_all(widget);
  }
  gtk_widget_set_visible(w.menubar, !menu.empty());
}

namespace {

Json snapshot_of(GtkWidget* item) {
  Json j = Json::object();
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
    j["kind"] = "separator";
    return j;
  }
  const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
  j["text"] = text ? text : "";
  j["enabled"] = static_cast<bool>(gtk_widget_get_sensitive(item));
  if (auto* id = static_cast<std::string*>(g_object_get_data(G_OBJECT(item), "mirn-id"))) j["id"] = *id;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (auto* bound = static_cast<std::pair<guint, GdkModifierType>*>(g_object_get_data(G_OBJECT(item), "mirn-accel"))) {
    gchar* name = gtk_accelerator_get_label(bound->first, bound->second);
    j["accel"] = name;
    g_free(name);
  } else if (GTK_IS_ACCEL_LABEL(child)) {
    guint key = 0;
    GdkModifierType mods{};
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    if (key) {
      gchar* name = gtk_accelerator_get_label(key, mods);
      j["accel"] = name;
      g_free(name);
    }
  }
  if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
    j["kind"] = "submenu";
    Json items = Json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(sub));
    for (GList* l = children; l; l = l->next) items.push_back(snapshot_of(GTK_WIDGET(l->data)));
    g_list_free(children);
    j["items"] = std::move(items);
  } else if (GTK_IS_CHECK_MENU_ITEM(item)) {
    j["kind"] = GTK_IS_RADIO_MENU_ITEM(item) ? "radio" : "check";
    j["checked"] = static_cast<bool>(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
    j["mixed"] = static_cast<bool>(gtk_check_menu_item_get_inconsistent(GTK_CHECK_MENU_ITEM(item)));
  } else {
    j["kind"] = "item";
  }
  return j;
}

}  // namespace

Json GtkShell::menu_snapshot(const std::string& label) {
  Window& w = impl_->find(label);
  Json menus = Json::array();
  if (!gtk_widget_get_visible(w.menubar)) return menus;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w.menubar));
  for (GList* l = children; l; l = l->next) menus.push_back(snapshot_of(GTK_WIDGET(l->data)));
  g_list_free(children);
  return menus;
}

Json GtkShell::context_menu_snapshot() const { return Json(impl_->last_context_menu); }

bool GtkShell::activate_menu_item(const std::string& label, const std::string& id) {
  Window& w = impl_->find(label);
  auto it = w.menu_items.find(id);
  if (it == w.menu_items.end() || !gtk_widget_is_sensitive(it->second)) return false;
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return true;
}

void GtkShell::update_menu_item(const std::string& label, const std::string& id, const MenuItemChange& change) {
  Window& w = impl_->find(label);
  auto it = w.menu_items.find(id);
  if (it == w.menu_items.end()) return;
  GtkWidget* widget = it->second;
  if (change.text) Impl::set_item_text(widget, *change.text);
  if (change.enabled) gtk_widget_set_sensitive(widget, *change.enabled);
  if (change.checked && GTK_IS_CHECK_MENU_ITEM(widget)) {
    w.syncing = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *change.checked);
    w.syncing = false;
  }
  if (change.mixed && GTK_IS_CHECK_MENU_ITEM(widget))
    gtk_check_menu_item_set_inconsistent(GTK_CHECK_MENU_ITEM(widget), *change.mixed);
  if (change.accelerator) impl_->set_accelerator(w, widget, change.accelerator->value_or(""));
}

void GtkShell::popup_menu(const std::string& label, const std::vector<MenuItem>& menu, double x, double y,
                          std::function<void(std::optional<std::string>)> chosen) {
  Window& w = impl_->find(label);
  auto picked = std::make_shared<std::optional<std::string>>();
  // The page's own context menus (a misspelt word's) are read as the web view's are.
  if (impl_->options.automation) {
    impl_->last_context_menu.clear();
    for (const auto& item : menu)
      impl_->last_context_menu.push_back(item.kind == MenuItem::Kind::Separator ? "-" : gtk_mnemonic(item.text));
  }
  GtkWidget* gmenu = gtk_menu_new();
  for (const auto& item : menu)
    gtk_menu_shell_append(GTK_MENU_SHELL(gmenu), impl_->build_menu_item(w, item, true, picked));
  gtk_widget_show_all(gmenu);
  gtk_menu_attach_to_widget(GTK_MENU(gmenu), GTK_WIDGET(w.view), nullptr);

  struct Ctx {
    std::shared_ptr<std::optional<std::string>> picked;
    std::function<void(std::optional<std::string>)> chosen;
    GtkWidget* menu;
    std::vector<std::string>* noted;  // under automation: what is shown, until it closes
  };
  auto* ctx = new Ctx{picked, std::move(chosen), gmenu, impl_->options.automation ? &impl_->last_context_menu : nullptr};
  // An item's "activate" follows the menu's "deactivate": answer once idle.
  g_signal_connect(gmenu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                     g_idle_add(
                         [](gpointer d) -> gboolean {
                           std::unique_ptr<Ctx> c(static_cast<Ctx*>(d));
                           if (c->noted) c->noted->clear();
                           c->chosen(*c->picked);
                           gtk_widget_destroy(c->menu);
                           return G_SOURCE_REMOVE;
                         },
                         data);
                   }),
                   ctx);
  GdkRectangle rect{static_cast<int>(x), static_cast<int>(y), 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(gmenu), gtk_widget_get_window(GTK_WIDGET(w.view)), &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, nullptr);
  if (!gtk_widget_get_visible(gmenu)) {
    // No pointer grab could be had: nothing was shown, nothing chosen.
    g_signal_handlers_disconnect_by_data(gmenu, ctx);
    std::unique_ptr<Ctx> c(ctx);
    c->chosen(std::nullopt);
    gtk_widget_destroy(gmenu);
  }
}

void GtkShell::emit(const std::string& label, const std::string& event, const Json& payload) {
  std::string script = "window.__mirnReceive && window.__mirnReceive(" + json_text(Json(event)) + ", " + json_text(payload) +
                       ");";
  run_on_main([this, label, script] {
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return;
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

void GtkShell::run_on_main(std::function<void()> work) { post_to_main(std::move(work)); }

bool GtkShell::set_page_colour(const std::string& label, const std::string& colour) {
  if (!is_hex_colour(colour)) return false;
  Window& w = impl_->find(label);
  impl_->paint_background(w, colour);
  if (impl_->background != colour) {
    impl_->background = colour;
    if (impl_->options.remember_background) impl_->options.remember_background(colour);
  }
  return true;
}

bool is_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1))
    if (!g_ascii_isxdigit(c)) return false;
  return true;
}

void register_window_commands(Dispatcher& d, GtkShell& shell) {
  d.allow("shell:page_colour");
  d.add_immediate("shell:page_colour", {{"colour", Arg::Text}}, [&shell](Call& c) {
    try {
      if (!shell.set_page_colour(c.label(), c.text("colour"))) throw CommandError("That is not a colour.");
    } catch (const WindowError&) {
    }
    return Answer::null();
  });
}

void GtkShell::set_destroyed_handler(std::function<void(const std::string&)> handler) {
  impl_->destroyed = std::move(handler);
}

void GtkShell::set_geometry_handler(std::function<void(const std::string&, const WindowSample&)> handler) {
  impl_->geometry = std::move(handler);
}

std::optional<std::vector<Monitor>> GtkShell::monitors() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  const int n = gdk_display_get_n_monitors(display);
  if (n <= 0) return std::nullopt;
  std::vector<Monitor> out;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    if (!m) continue;
    GdkRectangle r;
    gdk_monitor_get_geometry(m, &r);
    const double scale = gdk_monitor_get_scale_factor(m);
    out.push_back({r.x * scale, r.y * scale, r.width * scale, r.height * scale, scale});
  }
  return out;
}

void* GtkShell::native_window(const std::string& label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second->window;
}

void* GtkShell::web_view(const std::string& label) const {
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? nullptr : it->second->view;
}

bool GtkShell::open_url(const std::string& url) {
  GError* err = nullptr;
  // Under automation only, tests point the opener at a recording stand-in,
  // so that no browser is ever started by a test.
  const char* stand_in = impl_->options.automation ? std::getenv("MIRN_TEST_URL_OPENER") : nullptr;
  if (stand_in && *stand_in) {
    const gchar* argv[] = {stand_in, url.c_str(), nullptr};
    const gboolean started = g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                                           nullptr, nullptr, &err);
    if (err) g_error_free(err);
    return started;
  }
  GtkWindow* parent = nullptr;
  if (!impl_->windows.empty()) parent = GTK_WINDOW(impl_->windows.begin()->second->window);
  gboolean ok = gtk_show_uri_on_window(parent, url.c_str(), GDK_CURRENT_TIME, &err);
  if (err) {
    impl_->diag(std::string(app::kName) + ": the link could not be opened: " + err->message);
    g_error_free(err);
  }
  return ok;
}

}  // namespace mirn::platform
