#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/records.h"

namespace mirn {

struct MenuItem {
  // Neighbouring radio items in one menu are one choice.
  enum class Kind { Item, Check, Radio, Separator, Submenu, Predefined };
  Kind kind = Kind::Item;
  std::string id;
  std::string role;                        // a predefined item's action: "cut", "copy" or "paste"
  std::string text;                        // "&" marks the access key, "&&" is a literal ampersand
  std::optional<std::string> accelerator;  // "Ctrl+Shift+S"
  bool enabled = true;
  bool checked = false;
  bool mixed = false;  // a check item half ticked: the selection is partly so
  std::vector<MenuItem> items;
};

struct MenuItemChange {
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<bool> mixed;
  std::optional<std::optional<std::string>> accelerator;
};

struct WindowState {
  int x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
  bool maximized = false, fullscreen = false, focused = false;
  std::string title;
};

struct WindowError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where and how large a new window opens, in logical pixels; centred when no
// position is given.
struct Placement {
  double width = 860, height = 800;  // inner size
  std::optional<int> x, y;           // outer frame
  bool maximize = false;
};

struct Monitor {
  double x = 0, y = 0, width = 0, height = 0;  // physical pixels
  double scale = 1;
};

// One window's placement as the platform reports it, in physical pixels.
struct WindowSample {
  bool minimized = false;
  bool maximized = false;
  // Absent when the platform could not tell.
  std::optional<double> outer_x, outer_y, inner_width, inner_height, scale;
};

// The desktop web-view shell: native windows, each with one web view that
// runs the page. Every call but `emit` and `run_on_main` is made on the main
// thread; a call for a window that is gone throws WindowError.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Creates the window and starts its page; throws WindowError with the reason.
  virtual void open_window(const std::string& label, const Placement& placement) = 0;
  virtual bool has_window(const std::string& label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual void bring_forward(const std::string& label) = 0;

  virtual void set_title(const std::string& label, const std::string& title) = 0;
  virtual void set_size(const std::string& label, int width, int height) = 0;
  virtual void set_fullscreen(const std::string& label, bool on) = 0;
  virtual WindowState window_state(const std::string& label) const = 0;
  // Asks the page; it may refuse, or destroy its window.
  virtual void request_close(const std::string& label) = 0;
  // One step of a quit, in the page: "ask" (may the window close? the page
  // may ask the writer), then "go" (every window agreed) or "stay" (one did
  // not). `answer` gets the page's yes or no on the main thread; a page that
  // cannot answer says yes.
  virtual void leave_step(const std::string& label, const std::string& step, std::function<void(bool)> answer) = 0;
  virtual void destroy(const std::string& label) = 0;

  virtual void set_menu(const std::string& label, const std::vector<MenuItem>& menu) = 0;
  virtual void update_menu_item(const std::string& label, const std::string& id, const MenuItemChange& change) = 0;
  // `chosen` gets the picked item's id, or nothing when the menu was dismissed.
  virtual void popup_menu(const std::string& label, const std::vector<MenuItem>& menu, double x, double y,
                          std::function<void(std::optional<std::string>)> chosen) = 0;

  // Delivers an event to one window's page only; any thread.
  virtual void emit(const std::string& label, const std::string& event, const Json& payload) = 0;
  // Runs `work` on the main thread; any thread.
  virtual void run_on_main(std::function<void()> work) = 0;

  // The monitors as the platform lists them; nothing when it cannot.
  virtual std::optional<std::vector<Monitor>> monitors() const = 0;
  // Called on the main thread after a window moved, was resized or changed state.
  virtual void set_geometry_handler(std::function<void(const std::string& label, const WindowSample&)> handler) = 0;

  // Called on the main thread once a window is gone.
  virtual void set_destroyed_handler(std::function<void(const std::string& label)> handler) = 0;

  // Hands an address to the desktop's default handler.
  virtual bool open_url(const std::string& url) = 0;

  // A launch that handed its files over is done: the desktop's launch
  // feedback (a busy pointer, a spinner) for its startup id ends.
  virtual void startup_complete(const std::string& /*startup_id*/) {}
};

}  // namespace mirn
