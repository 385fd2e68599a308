#pragma once

#include "base/window_shell.h"
#include "bridge/bridge.h"
#include "shell/registry.h"

namespace mirn {

// The commands that list, read and forget the versions a window's document
// has kept, read the copy a disk change kept, and open a version as a new
// untitled document. Every one finds the document by the calling window,
// never by a path the page sends.
void register_version_commands(Dispatcher& dispatcher, Registry& registry, WindowShell& windows);

}  // namespace mirn
