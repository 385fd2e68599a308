#pragma once

#include "bridge/bridge.h"
#include "platform/gtk/gtk_shell.h"

namespace mirn::platform {

// Commands that let end-to-end tests see and use the native menu bar; only
// registered when Mirn runs under automation.
void register_automation_commands(Dispatcher& dispatcher, GtkShell& shell);

}  // namespace mirn::platform
