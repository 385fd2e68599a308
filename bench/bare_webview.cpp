// The floor Mirn's start-up is compared with: one GTK window with one web
// view and an empty page, set up like Mirn's (own web context, sandbox,
// cache model), reporting its first frame the same way the probe does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kProbe = R"JS(
(() => {
  const loaded = document.readyState === 'complete' ? Promise.resolve()
    : new Promise((resolve) => addEventListener('load', () => resolve(), { once: true }));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  loaded.then(frame).then(frame).then(() => {
    const report = {
      mode: 'bare',
      firstFrameEpochMs: performance.timeOrigin + performance.now(),
      timeOriginEpochMs: performance.timeOrigin,
    };
    window.webkit.messageHandlers.bench.postMessage(JSON.stringify(report));
  });
})();
)JS";

int exit_status = 1;

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer window) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    std::printf("MIRN-BENCH %s\n", text);
    std::fflush(stdout);
    g_free(text);
    exit_status = 0;
  }
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare-webview: no display\n");
    return 1;
  }
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 860, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), window);
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");

  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title>x</title>", nullptr);
  gtk_widget_show_all(window);

  gtk_main();
  g_object_unref(context);
  return exit_status;
}
