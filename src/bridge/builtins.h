#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/window_shell.h"
#include "bridge/bridge.h"

namespace mirn {

// Registers the built-ins: window, menus, application information, links.
// The application-data folder named is the data folder as resolved at each
// call, so About shows where drafts and copies really are.
void register_builtins(Dispatcher& dispatcher, WindowShell& shell);
// As above; the folder given is not used (the data folder decides). Kept only
// until start-up stops passing one.
void register_builtins(Dispatcher& dispatcher, WindowShell& shell, const std::string& unused_folder);

// Parses the page's menu model; throws CommandError on a malformed one.
std::vector<MenuItem> parse_menu(const Json& model);

// Only web, mail and telephone addresses leave the application.
bool is_openable_url(std::string_view url);

}  // namespace mirn
