/*
 * Checks what the page sends in its "shell:" calls and passes it on to WindowShell.
 * register_builtins first puts the names on the dispatcher's allow list, then adds a handler for
 * each. Menus go through parse_menu, which builds the whole MenuItem tree before the shell sees
 * any of it, so a malformed menu changes nothing. The handlers hold a bare pointer to the shell,
 * which must therefore outlive them. Bad input ends in CommandError, while most calls for a closed
 * window end quietly in null.
 */
#include "main/builtins.h"

#include <algorithm>
#include <cctype>

#include "main/app_info.h"

namespace mirn {

// Kept in step by hand with the handlers in register_builtins: a new built-in needs its name here
// and an add call there.
const std::vector<std::string> kBuiltinNames = {
    "shell:set_title",   "shell:set_size",         "shell:set_fullscreen", "shell:window_state",
    "shell:close",       "shell:destroy",          "shell:set_menu",       "shell:update_menu_item",
    "shell:popup_menu",  "shell:app_info",         "shell:app_data_dir",   "shell:open_url",
};

static constexpr const char* kMalformedMenu = "Mirn received a menu it cannot show.";
// Bounds the recursion in parse_item, since the page decides the nesting. Top-level items have
// depth 0, so depth 8 still passes and an item at depth 9 throws.
static constexpr int kMaxMenuDepth = 8;

static MenuItem parse_item(const Json& j, int depth) {
  if (!j.is_object() || depth > kMaxMenuDepth) throw CommandError(kMalformedMenu);
  // A missing key and null both read as empty text; any other non-text value makes the whole menu
  // malformed.
  auto text_of = [&](const char* key) -> std::string {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string()) throw CommandError(kMalformedMenu);
    return it->get<std::string>();
  };
  // Stricter than text_of: only a missing key takes the default, and an explicit null throws.
  auto flag_of = [&](const char* key, bool dflt) {
    auto it = j.find(key);
    if (it == j.end()) return dflt;
    if (!it->is_boolean()) throw CommandError(kMalformedMenu);
    return it->get<bool>();
  };

  MenuItem item;
  const std::string kind = text_of("kind");
  // An item without a kind counts as a plain one.
  if (kind == "item" || kind.empty())
    item.kind = MenuItem::Kind::Item;
  else if (kind == "check")
    item.kind = MenuItem::Kind::Check;
  else if (kind == "separator")
    item.kind = MenuItem::Kind::Separator;
  else if (kind == "submenu")
    item.kind = MenuItem::Kind::Submenu;
  else if (kind == "predefined")
    item.kind = MenuItem::Kind::Predefined;
  else
    throw CommandError(kMalformedMenu);
  // The role is read for this kind alone. A missing one reads as empty and so fails the check
  // below.
  if (item.kind == MenuItem::Kind::Predefined) {
    item.role = text_of("role");
    if (item.role != "cut" && item.role != "copy" && item.role != "paste") throw CommandError(kMalformedMenu);
  }

  item.id = text_of("id");
  item.text = text_of("text");
  const std::string accel = text_of("accelerator");
  if (!accel.empty()) item.accelerator = accel;
  item.enabled = flag_of("enabled", true);
  item.checked = flag_of("checked", false);
  // A submenu must bring an "items" array, though it may be empty. On other kinds the key is
  // ignored.
  if (item.kind == MenuItem::Kind::Submenu) {
    auto it = j.find("items");
    if (it == j.end() || !it->is_array()) throw CommandError(kMalformedMenu);
    for (const auto& child : *it) item.items.push_back(parse_item(child, depth + 1));
  }
  return item;
}

std::vector<MenuItem> parse_menu(const Json& model) {
  if (!model.is_array()) throw CommandError(kMalformedMenu);
  std::vector<MenuItem> out;
  for (const auto& j : model) out.push_back(parse_item(j, 0));
  return out;
}

bool is_openable_url(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  return false;
}

// Window calls for a window that is already gone change nothing.
template <class F>
static Answer on_window(F&& work) {
  // Only WindowError is swallowed. Anything else thrown by the work, such as a CommandError, still
  // reaches the caller.
  try {
    work();
  } catch (const WindowError&) {
  }
  return Answer::null();
}

void register_builtins(Dispatcher& d, WindowShell& shell, std::string app_data_dir) {
  for (const auto& name : kBuiltinNames) d.allow(name);
  WindowShell* s = &shell;

  d.add_immediate("shell:set_title", {{"title", Arg::Text}}, [s](Call& c) {
    return on_window([&] { s->set_title(c.label(), c.text("title")); });
  });
  d.add_immediate("shell:set_size", {{"width", Arg::Number}, {"height", Arg::Number}}, [s](Call& c) {
    const double w = c.number("width"), h = c.number("height");
    // Written as a negated "all in range" so that NaN, which fails every comparison, is refused
    // too. The bounds also keep the casts to int below in range; they drop fractions, so 800.9
    // becomes 800.
    if (!(w >= 1 && h >= 1 && w <= 100000 && h <= 100000)) throw CommandError("That window size cannot be set.");
    return on_window([&] { s->set_size(c.label(), static_cast<int>(w), static_cast<int>(h)); });
  });
  d.add_immediate("shell:set_fullscreen", {{"on", Arg::Bool}}, [s](Call& c) {
    return on_window([&] { s->set_fullscreen(c.label(), c.flag("on")); });
  });
  d.add_immediate("shell:window_state", {}, [s](Call& c) {
    // Unlike the calls that go through on_window, this one has to report a closed window as an
    // error: there is no state to answer with.
    WindowState w;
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
    // Parsed before on_window, so a malformed menu throws before the window is touched.
    auto menu = parse_menu(c.value("menu"));
    return on_window([&] { s->set_menu(c.label(), menu); });
  });
  d.add_immediate("shell:update_menu_item", {{"id", Arg::Text}}, [s](Call& c) {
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
    // Absent and null differ here: a missing key leaves the field unassigned, null assigns an
    // empty optional, and text is assigned as it stands, even when empty.
    if (auto it = a.find("accelerator"); it != a.end()) {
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
                auto menu = parse_menu(c->value("menu"));
                try {
                  // The callback holds its own copy of the reply, so it can still answer after
                  // this handler has returned. No chosen id is answered with null, and so is a
                  // window that has closed.
                  s->popup_menu(c->label(), menu, c->number("x"), c->number("y"),
                                [reply](std::optional<std::string> id) {
                                  reply(Answer::of(id ? Json(*id) : Json(nullptr)));
                                });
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
  // The directory moves into the handler, so app_data_dir must not be read after this line.
  d.add_immediate("shell:app_data_dir", {}, [dir = std::move(app_data_dir)](Call&) { return Answer::of(dir); });
  d.add_immediate("shell:open_url", {{"url", Arg::Text}}, [s](Call& c) {
    const std::string url = c.text("url");
    if (!is_openable_url(url)) throw CommandError("Mirn opens only web, mail and telephone addresses.");
    if (!s->open_url(url)) throw CommandError("The link could not be opened.");
    return Answer::null();
  });
}

}  // namespace mirn
