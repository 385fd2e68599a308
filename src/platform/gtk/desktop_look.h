#pragma once
// The desktop's interface and monospace faces, behind the generic families
// that the page's font stacks fall back to, and its wish for less motion (the
// root's data-motion, "reduce" or "full"), followed while Mirn runs. The
// engine follows the desktop's text scaling itself.

#include <webkit2/webkit2.h>

namespace mirn::platform {

void follow_desktop_look(WebKitWebView* view);

// Once, after GTK has started: the desktop's dark or light preference (the
// settings portal, else GNOME's setting, else the GTK theme, which the engine
// reads itself) becomes GTK's, which the web views' prefers-color-scheme
// follows, now and whenever it changes.
void follow_desktop_colour_scheme();

}  // namespace mirn::platform
