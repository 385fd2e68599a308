/*
 * Registers the page's window, menu, application-information and link commands on a Dispatcher. A
 * handler reads its arguments from the Call, checks what the argument specs cannot express, and
 * then acts on the WindowShell, naming the window by the caller's label. Menus pass through
 * parse_menu first, so the shell receives finished MenuItem trees and never raw JSON. Bad input
 * leaves a handler as a CommandError, while a WindowError from a closed window is absorbed or
 * turned into an answer here.
 */
#include "bridge/builtins.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "base/app_info.h"
#include "files/data_folder.h"
#include "files/identity.h"

namespace mirn {

static constexpr const char* kMalformedMenu = "Mirn received a menu it cannot show.";
static constexpr const char* kOversizedMenu = "Mirn received a menu too large to show.";
// The page's menus are three levels deep and a few hundred items long; every
// item becomes a native widget, so far more is refused.
static constexpr int kMaxMenuLevels = 4;
// Counts the items of the whole tree, submenu entries and separators included, not those of one
// level.
static constexpr std::size_t kMaxMenuItems = 2000;

// Builds one item and, for a submenu, its children by recursion. Depth starts at 0, so depths 0 to
// 3 pass and depth 4 throws, which bounds the recursion. The counter is shared by reference across
// all branches; the 2001st item throws wherever it sits. Both limits are tested before the JSON is
// looked at.
static MenuItem parse_item(const Json& j, int depth, std::size_t& items) {
  if (depth >= kMaxMenuLevels || ++items > kMaxMenuItems) throw CommandError(kOversizedMenu);
  if (!j.is_object()) throw CommandError(kMalformedMenu);
  // A missing key and an explicit null both read as empty text; any other non-string is refused.
  auto text_of = [&](const char* key) -> std::string {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string()) throw CommandError(kMalformedMenu);
    return it->get<std::string>();
  };
  // Stricter than text_of: only a missing key takes the default, and null is refused because it is
  // not a boolean.
  auto flag_of = [&](const char* key, bool dflt) {
    auto it = j.find(key);
    if (it == j.end()) return dflt;
    if (!it->is_boolean()) throw CommandError(kMalformedMenu);
    return it->get<bool>();
  };

  MenuItem item;
  const std::string kind = text_of("kind");
  // An item that names no kind is a plain item.
  if (kind == "item" || kind.empty())
    item.kind = MenuItem::Kind::Item;
  else if (kind == "check")
    item.kind = MenuItem::Kind::Check;
  else if (kind == "radio")
    item.kind = MenuItem::Kind::Radio;
  else if (kind == "separator")
    item.kind = MenuItem::Kind::Separator;
  else if (kind == "submenu")
    item.kind = MenuItem::Kind::Submenu;
  else if (kind == "predefined")
    item.kind = MenuItem::Kind::Predefined;
  else
    throw CommandError(kMalformedMenu);
  if (item.kind == MenuItem::Kind::Predefined) {
    item.role = text_of("role");
    if (item.role != "cut" && item.role != "copy" && item.role != "paste") throw CommandError(kMalformedMenu);
  }

  item.id = text_of("id");
  item.text = text_of("text");
  const std::string accel = text_of("accelerator");
  // Assigned only when there is text, so an empty shortcut is treated the same as a missing one.
  if (!accel.empty()) item.accelerator = accel;
  item.enabled = flag_of("enabled", true);
  item.checked = flag_of("checked", false);
  item.mixed = flag_of("mixed", false);
  // Only a submenu reads "items": it must be an array, though an empty one passes. On other kinds
  // the key is ignored.
  if (item.kind == MenuItem::Kind::Submenu) {
    auto it = j.find("items");
    if (it == j.end() || !it->is_array()) throw CommandError(kMalformedMenu);
    for (const auto& child : *it) item.items.push_back(parse_item(child, depth + 1, items));
  }
  return item;
}

std::vector<MenuItem> parse_menu(const Json& model) {
  if (!model.is_array()) throw CommandError(kMalformedMenu);
  std::vector<MenuItem> out;
  // One counter for the whole model; a fresh one per top-level item would let the total grow past
  // the limit.
  std::size_t items = 0;
  for (const auto& j : model) out.push_back(parse_item(j, 0, items));
  return out;
}

namespace {

// The host of "//userinfo@host:port/...", which must be there; a port must be digits.
bool has_host(std::string_view rest) {
  if (!rest.starts_with("//")) return false;
  // The search starts at 2 to step over the leading slashes. For "//host:80/x" the slash is found
  // at 9, so 7 characters remain: "host:80". When nothing is found, the count is still huge and
  // substr stops at the end of the text.
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // Cuts at the last '@', so "a@b@host" leaves "host" and no part of the user information is taken
  // for the host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed host contains colons of its own, so it ends at the bracket and not at the first
  // colon. "[]" has its close at 1 and is refused.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    host = authority.substr(0, close + 1);
  } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
  }
  std::string_view port = authority.substr(host.size());
  if (!port.empty()) {
    port.remove_prefix(1);  // the colon
    for (char c : port)
      if (c < '0' || c > '9') return false;
  }
  // Refuses forms such as "//:80" and "///path", where nothing stands in the host's place.
  return !host.empty();
}

// A telephone number: digits, at least one, with the usual marks between them.
bool is_telephone_number(std::string_view number) {
  bool digit = false;
  for (char c : number) {
    if (c >= '0' && c <= '9')
      digit = true;
    else if (std::string_view("+-.()*#").find(c) == std::string_view::npos)
      return false;
  }
  return digit;
}

}  // namespace

// Refuses by default: only the four schemes tested at the end can return true. The bytes are read
// as unsigned so that those of 0x80 and above are not negative, which would make them fail the
// test for control characters and spaces.
bool is_openable_url(std::string_view url) {
  // Nothing the desktop's handler could read in another way than it looks.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  // Schemes ignore letter case, so "HTTPS:" must match too. The cast to unsigned char is needed
  // because tolower is undefined for negative values.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return has_host(rest);
  if (scheme == "mailto") return !rest.empty();
  if (scheme == "tel") return is_telephone_number(rest);
  return false;
}

// Window calls for a window that is already gone change nothing.
template <class F>
static Answer on_window(F&& work) {
  // Only WindowError is caught; a CommandError thrown inside the work still reaches the caller.
  // The page gets null whether or not the window was there.
  try {
    work();
  } catch (const WindowError&) {
    // the page asked for a window that has just closed
  }
  return Answer::null();
}

void register_builtins(Dispatcher& d, WindowShell& shell, const std::string&) {
  register_builtins(d, shell);
}

void register_builtins(Dispatcher& d, WindowShell& shell) {
  // The handlers copy this pointer and run long after this function returns, so the shell must
  // outlive every call the dispatcher makes.
  WindowShell* s = &shell;

  d.add_immediate("shell:set_title", {{"title", Arg::Text}},
                  [s](Call& c) { return on_window([&] { s->set_title(c.label(), c.text("title")); }); });
  d.add_immediate("shell:set_size", {{"width", Arg::Number}, {"height", Arg::Number}}, [s](Call& c) {
    // No screen is larger; the shell fits the window to its monitor besides.
    constexpr double kLargest = 16384;
    const double w = c.number("width"), h = c.number("height");
    if (!std::isfinite(w) || !std::isfinite(h) || !(w >= 1 && h >= 1))
      throw CommandError("That window size cannot be set.");
    // The upper bound is applied before the cast, since converting a double outside int's range is
    // undefined. A width of 1e12 becomes 16384, and 800.9 becomes 800.
    return on_window([&] {
      s->set_size(c.label(), static_cast<int>(std::min(w, kLargest)), static_cast<int>(std::min(h, kLargest)));
    });
  });
  d.add_immediate("shell:set_fullscreen", {{"on", Arg::Bool}},
                  [s](Call& c) { return on_window([&] { s->set_fullscreen(c.label(), c.flag("on")); }); });
  d.add_immediate("shell:window_state", {}, [s](Call& c) {
    WindowState w;
    // Does not use on_window: the page expects an object here, so a closed window must be an error
    // and not null.
    try {
      w = s->window_state(c.label());
    } catch (const WindowError&) {
      throw CommandError("This window has closed.");
    }
    Json j;
    j["x"] = w.x;
    j["y"] = w.y;
    j["width"] = w.width;
    j["height"] = w.height;
    j["scale"] = w.scale;
    j["maximized"] = w.maximized;
    j["fullscreen"] = w.fullscreen;
    j["focused"] = w.focused;
    j["title"] = w.title;
    return Answer::of(j);
  });
  d.add_immediate("shell:close", {}, [s](Call& c) { return on_window([&] { s->request_close(c.label()); }); });
  d.add_immediate("shell:destroy", {}, [s](Call& c) { return on_window([&] { s->destroy(c.label()); }); });
  d.add_immediate("shell:set_menu", {{"menu", Arg::Array}}, [s](Call& c) {
    // Parsed before the shell is called, so a malformed menu throws without set_menu having run.
    auto menu = parse_menu(c.value("menu"));
    return on_window([&] { s->set_menu(c.label(), menu); });
  });
  d.add_immediate("shell:update_menu_item", {{"id", Arg::Text}}, [s](Call& c) {
    // Only "id" is in the argument spec, so the optional keys have their types checked here. The
    // shell is called after the last check, so one bad field means that none of the change is
    // applied.
    MenuItemChange change;
    const Json& a = c.args();
    auto bad = [] { return CommandError(kMalformedMenu); };
    if (auto it = a.find("text"); it != a.end()) {
      if (!it->is_string()) throw bad();
      change.text = it->get<std::string>();
    }
    if (auto it = a.find("enabled"); it != a.end()) {
      if (!it->is_boolean()) throw bad();
      change.enabled = it->get<bool>();
    }
    if (auto it = a.find("checked"); it != a.end()) {
      if (!it->is_boolean()) throw bad();
      change.checked = it->get<bool>();
    }
    if (auto it = a.find("mixed"); it != a.end()) {
      if (!it->is_boolean()) throw bad();
      change.mixed = it->get<bool>();
    }
    if (auto it = a.find("accelerator"); it != a.end()) {
      // Null assigns an empty optional instead of skipping the field, which keeps it apart from a
      // missing key, where nothing is assigned.
      if (it->is_null())
        change.accelerator = std::optional<std::string>();
      else if (it->is_string())
        change.accelerator = it->get<std::string>();
      else
        throw bad();
    }
    return on_window([&] { s->update_menu_item(c.label(), c.text("id"), change); });
  });
  d.add_async("shell:popup_menu", {{"menu", Arg::Array}, {"x", Arg::Number}, {"y", Arg::Number}},
              [s](std::shared_ptr<Call> c, Reply reply) {
                // Stays outside the try, so a malformed menu throws out of the handler before any
                // reply is made.
                auto menu = parse_menu(c->value("menu"));
                try {
                  // The answer comes from the callback, which holds its own copy of reply: the
                  // chosen id, or null when there is none. If the window has closed, the catch
                  // replies instead, so the request does not stay open.
                  s->popup_menu(
                      c->label(), menu, c->number("x"), c->number("y"),
                      [reply](std::optional<std::string> id) { reply(Answer::of(id ? Json(*id) : Json(nullptr))); });
                } catch (const WindowError&) {
                  reply(Answer::null());
                }
              });
  d.add_immediate("shell:app_info", {}, [](Call&) {
    Json j;
    j["name"] = app::kName;
    j["version"] = app::kVersion;
    j["identifier"] = app::kIdentifier;
    return Answer::of(j);
  });
  // Shown to the user, so a name that is not UTF-8 is shown with replacement characters.
  d.add_immediate("shell:app_data_dir", {}, [](Call&) { return Answer::of(path_text(data_folder())); });
  d.add_immediate("shell:open_url", {{"url", Arg::Text}}, [s](Call& c) {
    const std::string url = c.text("url");
    // Tested before the shell sees the address, so a "file:" link never reaches open_url.
    if (!is_openable_url(url)) throw CommandError("Mirn opens only web, mail and telephone addresses.");
    if (!s->open_url(url)) throw CommandError("The link could not be opened.");
    return Answer::null();
  });
}

}  // namespace mirn
