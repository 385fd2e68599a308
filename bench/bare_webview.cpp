// The floor Mirn is compared with: one GTK window with one web view, set up
// like Mirn's (own web context, sandbox, cache model, and compositing only
// with a GPU render node, MIRN_COMPOSITING=on|off overriding as in Mirn).
//   bare-webview                         an empty page; reports its first frame and ends
//   bare-webview [--automation] [--once] FILE
//                                        the file's text in a focused <textarea> filling
//                                        the window, titled "NAME - bare"; reports the
//                                        first frame with the text and stays open (ends
//                                        there with --once)
//   bare-webview [--automation] --page DIR FILE
//                                        the built page in DIR (served as bench://page/,
//                                        the file's text at /doc), titled "NAME - plain"
// With --automation a WebDriver session (WebKitWebDriver) may drive the view,
// so that the same in-page probes run here as in Mirn.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gtk/compositing.h"

namespace {

constexpr const char* kProbe = R"JS(
(() => {
  const loaded = document.readyState === 'complete' ? Promise.resolve()
    : new Promise((resolve) => addEventListener('load', () => resolve(), { once: true }));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  loaded.then(frame).then(frame).then(() => {
    const text = document.getElementById('text');
    const report = {
      mode: text ? 'bare-text' : 'bare',
      firstFrameEpochMs: performance.timeOrigin + performance.now(),
      timeOriginEpochMs: performance.timeOrigin,
    };
    if (text) report.length = text.value.length;
    window.webkit.messageHandlers.bench.postMessage(JSON.stringify(report));
  });
})();
)JS";

int exit_status = 1;
bool stay_open = false;
WebKitWebView* the_view = nullptr;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer window) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    std::printf("MIRN-BENCH %s\n", text);
    std::fflush(stdout);
    g_free(text);
    exit_status = 0;
  }
  if (!stay_open) gtk_widget_destroy(GTK_WIDGET(window));
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  return the_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-webview");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// The text as the content of a <textarea>: only '&' and '<' need escaping there.
// The parser drops one newline right after the start tag, so one is put there.
std::string text_page(const gchar* text, gsize length) {
  std::string page =
      "<!doctype html><meta charset=\"utf-8\"><title>bare</title>"
      "<style>html,body{margin:0;height:100%;overflow:hidden}"
      "textarea{box-sizing:border-box;display:block;width:100%;height:100%;margin:0;border:0;"
      "padding:16px 24px;resize:none;outline:none;font:16px/1.5 serif}</style>"
      "<textarea id=\"text\" autofocus spellcheck=\"false\">\n";
  page.reserve(page.size() + length + length / 16 + 64);
  for (gsize i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '&')
      page += "&amp;";
    else if (c == '<')
      page += "&lt;";
    else
      page += c;
  }
  page += "</textarea>";
  return page;
}

// The built page's files, and the document at /doc.
std::string page_dir;
std::string doc_file;

const char* content_type(const std::string& path) {
  auto ends = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  return "text/plain; charset=utf-8";
}

void on_page_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const std::string file = path == "/doc" ? doc_file : page_dir + path;
  gchar* bytes = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &bytes, &length, &error)) {
    if (!error) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare-webview: no display\n");
    return 1;
  }
  bool automation = false;
  bool once = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0)
      automation = true;
    else if (std::strcmp(argv[i], "--once") == 0)
      once = true;
    else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
      page_dir = argv[++i];
    else
      file = argv[i];
  }

  std::string page = "<!doctype html><title>x</title>";
  std::string title = "bare";
  if (file && !page_dir.empty()) {
    doc_file = file;
    gchar* name = g_path_get_basename(file);
    title = std::string(name) + " - plain";
    g_free(name);
    stay_open = !once;
  } else if (file) {
    gchar* text = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(file, &text, &length, &error)) {
      std::fprintf(stderr, "bare-webview: %s\n", error->message);
      g_error_free(error);
      return 1;
    }
    page = text_page(text, length);
    g_free(text);
    gchar* name = g_path_get_basename(file);
    title = std::string(name) + " - bare";
    g_free(name);
    stay_open = !once;
  }

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (!page_dir.empty()) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
    webkit_web_context_register_uri_scheme(context, "bench", on_page_request, nullptr, nullptr);
  }
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  // GTK stops a caret's blinking ten seconds after the last key; Mirn's editor
  // draws its own, which keeps blinking, so this one is kept blinking too.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-timeout", G_MAXINT, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 860, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), window);
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");

  WebKitSettings* settings = webkit_settings_new();
  if (!mirn::platform::composite_on_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                            "settings", settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  the_view = WEBKIT_WEB_VIEW(view);
  g_object_unref(ucm);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (page_dir.empty())
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), nullptr);
  else
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://page/index.html");
  page = std::string();
  gtk_widget_show_all(window);
  // The text field has the keyboard from the start, as Mirn's editor does.
  gtk_widget_grab_focus(view);

  gtk_main();
  g_object_unref(context);
  return exit_status;
}
