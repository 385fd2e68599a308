/*
 * Carries a window's size and position between runs and works out where a new window goes. The
 * remembered Geometry is in scaled units: note_move_or_resize divides each sample by its scale,
 * and place_new_window divides every monitor the same way before comparing. load_geometry and
 * save_geometry pass it through a small JSON record, and a record that fails one test is dropped
 * whole, never repaired.
 */
#include "shell/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/diagnostic.h"
#include "base/records.h"
#include "files/data_folder.h"

namespace mirn {

namespace {

// The float form keeps ".0" on whole numbers, as the file has always had it.
std::string float_text(double v) {
  // JSON has no form for NaN or infinity. The 0.0 written instead lies below the least size, so
  // parse_geometry refuses the record on the next read.
  if (!std::isfinite(v)) return "0.0";
  std::string s = json_text(nlohmann::json(v));
  // A text such as "860" becomes "860.0"; one that already has a point or an exponent reads as a
  // float and stays as it is.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

int to_int32(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);
  // Clamped before the cast, because converting a double outside the range of int is undefined.
  // Both limits are exact as doubles.
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<int>(std::clamp(r, lo, hi));
}

}  // namespace

std::string geometry_json(const Geometry& g) {
  return "{\"x\":" + std::to_string(g.x) + ",\"y\":" + std::to_string(g.y) + ",\"width\":" + float_text(g.width) +
         ",\"height\":" + float_text(g.height) + ",\"maximized\":" + (g.maximized ? "true" : "false") + "}";
}

std::optional<Geometry> parse_geometry(const std::string& text) {
  // With exceptions turned off, damaged text gives a discarded value, which is no object and so
  // fails the next test.
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto integer = [&](const char* key) -> std::optional<int> {
    auto it = j.find(key);
    // A float such as 12.0 is refused for x and y, while width and height take whole numbers and
    // floats alike.
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    const auto v = it->get<std::int64_t>();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return std::nullopt;
    return static_cast<int>(v);
  };
  auto number = [&](const char* key) -> std::optional<double> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  const auto x = integer("x"), y = integer("y");
  const auto width = number("width"), height = number("height");
  const auto max = j.find("maximized");
  if (!x || !y || !width || !height || max == j.end() || !max->is_boolean()) return std::nullopt;
  // Width runs from 400 and height from 300, both to just below 20000; a width of 399.5 refuses
  // the record.
  if (!(*width >= 400 && *width < 20000 && *height >= 300 && *height < 20000)) return std::nullopt;
  return Geometry{*x, *y, *width, *height, max->get<bool>()};
}

std::filesystem::path geometry_file() {
  return data_folder() / "window.json";
}

std::optional<Geometry> load_geometry(const std::filesystem::path& file) {
  if (!data_folder_trusted()) return std::nullopt;
  // Start-up waits for this: a FIFO here must not hold it.
  const auto text = read_data_file(file);
  return text ? parse_geometry(*text) : std::nullopt;
}

void save_geometry(const std::filesystem::path& file, const std::optional<Geometry>& g) {
  if (!g) return;
  try {
    write_data_file(file, geometry_json(*g));
  } catch (const std::exception& e) {
    diagnostic(std::string("The window's place could not be written: ") + e.what());
  }
}

std::optional<Geometry> note_move_or_resize(std::optional<Geometry> current, const WindowSample& s) {
  if (s.minimized) return current;
  // The size from before maximizing is kept, so that the window has one to go back to.
  if (s.maximized) {
    if (current) current->maximized = true;
    return current;
  }
  // An incomplete sample changes nothing, and the scale is tested before it divides.
  if (!s.outer_x || !s.outer_y || !s.inner_width || !s.inner_height || !s.scale || !(*s.scale > 0)) return current;
  const double scale = *s.scale;
  // At scale 2, an inner width of 1720 is remembered as 860.
  return Geometry{to_int32(*s.outer_x / scale), to_int32(*s.outer_y / scale), *s.inner_width / scale,
                  *s.inner_height / scale, false};
}

Placement place_new_window(const std::optional<Geometry>& g, int open_count,
                           const std::optional<std::vector<Monitor>>& monitors) {
  Placement p;
  if (!g) return p;
  p.width = g->width;
  p.height = g->height;
  // Just the first window may start maximized; later ones are cascaded.
  p.maximize = open_count == 0 && g->maximized;
  if (!monitors) return p;
  // With two windows already open the third is shifted by 56 both ways.
  const double step = static_cast<double>(kCascadeStep) * open_count;
  const double x = g->x + step, y = g->y + step;
  // A remembered size passes its range test at up to 19999 pixels: the window
  // is made no larger than the monitor it lands on, and a centred one no
  // larger than the largest monitor.
  double widest = 0, tallest = 0;
  for (const auto& m : *monitors) {
    const double scale = m.scale > 0 ? m.scale : 1;
    const double left = m.x / scale, top = m.y / scale, w = m.width / scale, h = m.height / scale;
    // Enough of the title area must be reachable. On a 1920 by 1080 monitor at the origin, x must
    // lie between -200 and 1840 and y from -4 to below 1040. The first monitor that fits wins.
    if (x + std::min(g->width, 200.0) > left && y + 40 < top + h && y >= top - 4 && x + 80 < left + w) {
      p.x = to_int32(x);
      p.y = to_int32(y);
      if (w > 0) p.width = std::min(p.width, w);
      if (h > 0) p.height = std::min(p.height, h);
      return p;
    }
    widest = std::max(widest, w);
    tallest = std::max(tallest, h);
  }
  // No monitor shows the window, so no position is set; the tests above zero keep an empty list
  // from shrinking it to nothing.
  if (widest > 0) p.width = std::min(p.width, widest);
  if (tallest > 0) p.height = std::min(p.height, tallest);
  return p;
}

}  // namespace mirn
