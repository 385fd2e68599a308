#pragma once

#include "main/bridge.h"

namespace mirn::platform {

// "shell:clipboard_image": the picture on the desktop clipboard as PNG bytes,
// or null. WebKitGTK hands the page's paste event nothing for a clipboard that
// holds only an image (a screenshot), so the page asks the host for it.
void register_clipboard_commands(Dispatcher& dispatcher);

}  // namespace mirn::platform
