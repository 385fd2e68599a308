#pragma once

#include <filesystem>

#include "base/window_shell.h"
#include "bridge/bridge.h"
#include "bridge/dialogs.h"
#include "shell/registry.h"

namespace mirn {

// Extensions a link may lead to and still open as a document.
bool is_document_extension(const std::filesystem::path& path);

// The commands that open, save and list documents and their windows.
void register_document_commands(Dispatcher& dispatcher, Registry& registry, Dialogs& dialogs, WindowShell& windows,
                                std::filesystem::path cwd);

}  // namespace mirn
