#pragma once

#include "bridge/bridge.h"

namespace mirn::platform {

// "shell:clipboard_image": the picture on the desktop clipboard as PNG bytes,
// or null. WebKitGTK hands the page's paste event nothing for a clipboard that
// holds only an image (a screenshot), so the page asks the host for it.
// "shell:clipboard_text": the clipboard's HTML and plain text, as other
// programs put them there, for Paste as Markdown.
// "shell:copy_rich": HTML and plain text on the clipboard as one item. The
// page's own clipboard calls are refused once its key press has been spent
// on rendering the copy.
void register_clipboard_commands(Dispatcher& dispatcher);

}  // namespace mirn::platform
