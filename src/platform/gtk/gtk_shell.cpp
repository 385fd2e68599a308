#include "platform/gtk/gtk_shell_private.h"

#include "platform/gtk/channel_guard.h"
#include "platform/gtk/desktop_look.h"
#include "platform/gtk/file_drop.h"

namespace mirn::platform {

gboolean GtkShell::Impl::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  current->self->request_close(w->label);
  return TRUE;
}

void GtkShell::Impl::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Impl* impl = current;
  const std::string label = w->label;
  g_signal_handlers_disconnect_by_data(w->window, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  if (w->accel) g_object_unref(w->accel);
  if (w->css) g_object_unref(w->css);
  impl->windows.erase(label);
  impl->rest_native_caret();
  impl->uploads.forget_window(label);
  if (impl->destroyed) impl->destroyed(label);
  if (impl->windows.empty() && impl->running) gtk_main_quit();
}

gboolean GtkShell::Impl::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->fullscreen = e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
  w->maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  w->minimized = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
  if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED)) report_geometry(*w, true);
  return FALSE;
}

gboolean GtkShell::Impl::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  report_geometry(*static_cast<Window*>(data), false);
  return FALSE;
}

// GTK speaks logical pixels; the record takes physical ones with their factor.
void GtkShell::Impl::report_geometry(Window& w, bool state_changed) {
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
gboolean GtkShell::Impl::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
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

gboolean GtkShell::Impl::on_focus(GtkWidget*, GdkEventFocus* e, gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->focused = e->in;
  current->rest_native_caret();
  Json payload;
  payload["focused"] = static_cast<bool>(e->in);
  current->self->emit(w->label, "focus", payload);
  return FALSE;
}

// One navigation per window: the loads the host starts itself. Links,
// forms, reloads and scripts of the page never replace it, whatever they
// point at, so the window never shows a page that has lost its document.
gboolean GtkShell::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

void GtkShell::Impl::load_page(Window& w) {
  w.host_load = true;
  webkit_web_view_load_uri(w.view, (std::string(app::kPageOrigin) + "/index.html").c_str());
}

void GtkShell::Impl::show(const std::string& label) {
  auto it = windows.find(label);
  if (it == windows.end() || it->second->shown) return;
  it->second->shown = true;
  gtk_widget_show(it->second->window);
}

void GtkShell::Impl::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // By the end of the load the page has its skeleton in its own colours.
  if (event == WEBKIT_LOAD_FINISHED) current->show(static_cast<Window*>(data)->label);
}

// The page's background, used for the window and its web view until the
// page paints, so that no window flashes GTK's grey first.
void GtkShell::Impl::paint_background(Window& w, const std::string& colour) {
  GdkRGBA bg;
  if (!gdk_rgba_parse(&bg, colour.c_str())) return;
  bg.alpha = 1;
  webkit_web_view_set_background_color(w.view, &bg);
  if (!w.css) {
    w.css = gtk_css_provider_new();
    // A provider reaches only the widget it is given, not its children: the
    // menu bar needs it too, or it stays clear and shows the page colour
    // under the theme's text colour.
    for (GtkWidget* widget : {w.window, w.menubar})
      gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(w.css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gchar* rgb = gdk_rgba_to_string(&bg);
  // The menu bar keeps the desktop theme's own colours, readable on any page;
  // its text, hover and backdrop colours are the theme's as well.
  const std::string rule =
      std::string("window { background-color: ") + rgb + "; } menubar { background-color: @theme_bg_color; }";
  g_free(rgb);
  gtk_css_provider_load_from_data(w.css, rule.c_str(), -1, nullptr);
}

GtkWidget* GtkShell::Impl::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void GtkShell::Impl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                               gpointer data) {
  auto* w = static_cast<Window*>(data);
  current->diag(std::string(app::kName) + ": window " + w->label + " failed: its page stopped (" +
                (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory") + "); reloading");
  // The page boots again and asks for its document; the host still holds it.
  load_page(*w);
}

WebKitWebView* GtkShell::Impl::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  for (auto& [label, w] : impl->windows) {
    if (!w->handed_to_automation) {
      w->handed_to_automation = true;
      return w->view;
    }
  }
  return nullptr;
}

void GtkShell::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app::kName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

std::string GtkShell::Impl::bridge_script(const std::string& label) const {
  Json bridge;
  bridge["label"] = label;
  bridge["endpoint"] = app::kChannelEndpoint;
  std::string guard = kChannelGuardScript;
  guard.replace(guard.find("ENDPOINT"), 8, json_text(Json(app::kChannelEndpoint)));
  return "Object.defineProperty(window, '__mirnBridge', {value: Object.freeze(" + json_text(bridge) +
         "), enumerable: false, configurable: false, writable: false});\n" + guard;
}

GtkShell::Impl* GtkShell::Impl::current = nullptr;

GtkShell::GtkShell(const AssetTable& assets, Dispatcher& dispatcher, GtkShellOptions options)
    : impl_(std::make_unique<Impl>(this, assets, dispatcher, std::move(options))) {
  // Another text, the empty one included, leaves the background empty, and open_window then uses
  // kBackground.
  if (is_hex_colour(impl_->options.background)) impl_->background = impl_->options.background;
}

GtkShell::~GtkShell() {
  // The window handlers point into state that goes with impl_, so they are cut off first;
  // otherwise destroying a window later would call into freed memory.
  for (auto& [label, w] : impl_->windows) g_signal_handlers_disconnect_by_data(w->window, w.get());
  if (impl_->context) g_object_unref(impl_->context);
  // Compared first, so that a shell that was built after this one keeps its place.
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
  // The page checks spelling with the host's own dictionaries; the web view's
  // checker would load every dictionary a second time, at start, for nothing.
  webkit_web_context_set_spell_checking_enabled(impl_->context, FALSE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  for (const char* scheme : {app::kPageScheme, app::kChannelScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(impl_->context, app::kPageScheme, &Impl::on_page_request, impl_.get(),
                                         nullptr);
  webkit_web_context_register_uri_scheme(impl_->context, app::kChannelScheme, &Impl::on_channel_request, impl_.get(),
                                         nullptr);
  if (impl_->options.automation) {
    webkit_web_context_set_automation_allowed(impl_->context, TRUE);
    g_signal_connect(impl_->context, "automation-started", G_CALLBACK(&Impl::on_automation_started), impl_.get());
  }
  return true;
}

void GtkShell::run() {
  // The loop is ended by the last window to close, so without any window it would run for ever.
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

  GtkWidget* view_widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager", ucm,
                              "settings", settings, "is-controlled-by-automation", impl_->options.automation, nullptr));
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
  w->menubar = gtk_menu_bar_new();
  impl_->paint_background(*w, impl_->background.empty() ? kBackground : impl_->background);
  w->accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(w->window), w->accel);

  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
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

bool GtkShell::has_window(const std::string& label) const {
  return impl_->windows.contains(label);
}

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
  // On a work area of 1920 by 1040, a request for 3000 by 200 becomes 1920 by 360. The floor is
  // applied last, so it wins even on a monitor smaller than the minimum. A window not yet realised
  // has no monitor to ask, and only the floor applies.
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
  // Position and size are in logical pixels with the factor beside them, unlike the samples of
  // report_geometry, which are multiplied already. The flags are those GDK last reported.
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
  // The answer comes later, on the main loop, and this function returns before anything has
  // closed. The context therefore carries a copy of the label instead of a reference to the
  // window.
  webkit_web_view_evaluate_javascript(
      w.view, "window.__mirnReceive ? window.__mirnReceive('close-requested', null) === true : false", -1, nullptr,
      nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &err);
        // The page keeps its window by answering exactly true. An error, a page without the
        // receiver or any other value lets it close, so a broken page cannot hold the window open.
        const bool handled = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (err) g_error_free(err);
        // The window may have gone while the page was answering, and destroy throws for an unknown
        // label.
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
  // The "destroy" signal runs on_destroy within this call, which frees the Window, so w must not
  // be used after it.
  gtk_widget_destroy(w.window);
}

void GtkShell::emit(const std::string& label, const std::string& event, const Json& payload) {
  std::string script =
      "window.__mirnReceive && window.__mirnReceive(" + json_text(Json(event)) + ", " + json_text(payload) + ");";
  run_on_main([this, label, script] {
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return;
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

void GtkShell::run_on_main(std::function<void()> work) {
  post_to_main(std::move(work));
}

bool GtkShell::set_page_colour(const std::string& label, const std::string& colour) {
  // A bad colour returns false, while an unknown label throws, so callers can tell the two apart.
  // The check comes first because the colour is kept for later windows.
  if (!is_hex_colour(colour)) return false;
  Window& w = impl_->find(label);
  impl_->paint_background(w, colour);
  // Kept as the start colour of windows opened later. The callback hears of real changes only, so
  // pages that report the same colour again cause no further call.
  if (impl_->background != colour) {
    impl_->background = colour;
    if (impl_->options.remember_background) impl_->options.remember_background(colour);
  }
  return true;
}

void GtkShell::Impl::rest_native_caret() {
  bool rest = false;
  for (const auto& [label, w] : windows)
    if (w->focused && w->own_caret) rest = true;
  if (rest == native_caret_resting) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  native_caret_resting = rest;
  // A blink a day is as good as none, and unlike turning blinking off it
  // keeps the engine from drawing the caret again and again.
  if (rest)
    g_object_set(settings, "gtk-cursor-blink-time", 86'400'000, nullptr);
  else
    gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
}

void GtkShell::set_own_caret(const std::string& label, bool own) {
  Window& w = impl_->find(label);
  w.own_caret = own;
  impl_->rest_native_caret();
}

bool GtkShell::native_caret_resting() const {
  return impl_->native_caret_resting;
}

bool is_hex_colour(std::string_view text) {
  // Accepts "#" with exactly six hex digits in either case. The short form "#fff" has four
  // characters and fails, and so do colour names, although GDK itself could read both.
  if (text.size() != 7 || text[0] != '#') return false;
  for (char c : text.substr(1))
    if (!g_ascii_isxdigit(c)) return false;
  return true;
}

void register_window_commands(Dispatcher& d, GtkShell& shell) {
  d.add_immediate("shell:page_colour", {{"colour", Arg::Text}}, [&shell](Call& c) {
    try {
      if (!shell.set_page_colour(c.label(), c.text("colour"))) throw CommandError("That is not a colour.");
    } catch (const WindowError&) {
      // the window closed while its page was telling its colour
    }
    return Answer::null();
  });
  d.add_immediate("shell:own_caret", {{"own", Arg::Bool}}, [&shell](Call& c) {
    try {
      shell.set_own_caret(c.label(), c.flag("own"));
    } catch (const WindowError&) {
      // the window closed meanwhile
    }
    return Answer::null();
  });
}

// Runs on the main loop from on_destroy, once the window is out of the shell's map and before the
// loop is told to quit.
void GtkShell::set_destroyed_handler(std::function<void(const std::string&)> handler) {
  impl_->destroyed = std::move(handler);
}

void GtkShell::set_geometry_handler(std::function<void(const std::string&, const WindowSample&)> handler) {
  impl_->geometry = std::move(handler);
}

// Nothing is returned when the display or its monitors cannot be had, which differs from an empty
// list: the caller then knows that the layout is unknown.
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
    // Multiplied by each monitor's own factor, to match the samples of report_geometry: one of
    // 1920 by 1080 logical pixels at a scale of 2 is listed as 3840 by 2160.
    const double scale = gdk_monitor_get_scale_factor(m);
    out.push_back({r.x * scale, r.y * scale, r.width * scale, r.height * scale, scale});
  }
  return out;
}

void* GtkShell::native_window(const std::string& label) const {
  // Returns null for an unknown label instead of throwing; the file dialogs use this to open
  // without a parent.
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
    const gboolean started =
        g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err);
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
