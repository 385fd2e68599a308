#pragma once

#include <glib.h>

#include <cstring>

namespace mirn::platform {

// Without a GPU render node, compositing runs on a software rasteriser that
// redraws the whole window for every caret blink and keystroke: drawing
// without it repaints only what changed. MIRN_COMPOSITING=on|off overrides.
inline bool composite_on_gpu() {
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

}  // namespace mirn::platform
