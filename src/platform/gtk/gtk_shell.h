#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/window_shell.h"
#include "bridge/assets.h"
#include "bridge/bridge.h"

namespace mirn::platform {

struct GtkShellOptions {
  bool automation = false;        // let WebKitWebDriver drive the windows
  bool sandbox = true;            // WebKit's web-process sandbox
  std::string extra_user_script;  // a measuring build's own probe
  std::function<void(const std::string&)> diagnostic;
  std::string background;                                       // "#RRGGBB": the page colour last used
  std::function<void(const std::string&)> remember_background;  // called on the main thread
};

// "#" and six hexadecimal digits.
bool is_hex_colour(std::string_view text);

// GTK 3 windows with one WebKitGTK web view each; the page is served from
// the embedded assets and talks to the host through the command scheme.
class GtkShell final : public WindowShell {
 public:
  GtkShell(const AssetTable& assets, Dispatcher& dispatcher, GtkShellOptions options);
  ~GtkShell() override;

  // Initialises GTK and the web context; false when no shell can be had.
  bool build(int* argc, char*** argv);
  // Runs the main loop until the last window is gone.
  void run();

  void open_window(const std::string& label, const Placement& placement) override;
  bool has_window(const std::string& label) const override;
  std::vector<std::string> window_labels() const override;
  void bring_forward(const std::string& label) override;
  void set_title(const std::string& label, const std::string& title) override;
  void set_size(const std::string& label, int width, int height) override;
  void set_fullscreen(const std::string& label, bool on) override;
  WindowState window_state(const std::string& label) const override;
  void request_close(const std::string& label) override;
  void leave_step(const std::string& label, const std::string& step, std::function<void(bool)> answer) override;
  void destroy(const std::string& label) override;
  void set_menu(const std::string& label, const std::vector<MenuItem>& menu) override;
  void update_menu_item(const std::string& label, const std::string& id, const MenuItemChange& change) override;
  void popup_menu(const std::string& label, const std::vector<MenuItem>& menu, double x, double y,
                  std::function<void(std::optional<std::string>)> chosen) override;
  void emit(const std::string& label, const std::string& event, const Json& payload) override;
  void run_on_main(std::function<void()> work) override;
  bool open_url(const std::string& url) override;
  void startup_complete(const std::string& startup_id) override;
  void set_destroyed_handler(std::function<void(const std::string&)> handler) override;
  std::optional<std::vector<Monitor>> monitors() const override;
  void set_geometry_handler(std::function<void(const std::string&, const WindowSample&)> handler) override;

  // Automation only: the menu bar as shown, and choosing one of its items as a user would.
  Json menu_snapshot(const std::string& label);
  bool activate_menu_item(const std::string& label, const std::string& id);
  // The texts of the last context menu shown ("-" a separator).
  Json context_menu_snapshot() const;

  // The page's background colour: the window's until the page paints, and
  // every new window's from then on. False when it is not "#RRGGBB".
  bool set_page_colour(const std::string& label, const std::string& colour);
  // Whether the window's page draws its own caret where its keyboard is now.
  void set_own_caret(const std::string& label, bool own);
  // Whether the web view's own caret rests now, for the desk checks.
  bool native_caret_resting() const;

  // The GtkWindow of a label, for dialogs modal to it; null when gone.
  void* native_window(const std::string& label) const;
  // The WebKitWebView of a label, for printing; null when gone. Main thread.
  void* web_view(const std::string& label) const;

  struct Window;
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The page's own window facilities beyond the shared built-ins ("shell:page_colour").
void register_window_commands(Dispatcher& dispatcher, GtkShell& shell);

}  // namespace mirn::platform
