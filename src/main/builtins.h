#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "main/bridge.h"
#include "main/window_shell.h"

namespace mirn {

// The shell facilities the page may use besides the program's commands.
extern const std::vector<std::string> kBuiltinNames;

// Registers the built-ins: window, menus, application information, links.
void register_builtins(Dispatcher& dispatcher, WindowShell& shell, std::string app_data_dir);

// Parses the page's menu model; throws CommandError on a malformed one.
std::vector<MenuItem> parse_menu(const Json& model);

// Only web, mail and telephone addresses leave the application.
bool is_openable_url(std::string_view url);

}  // namespace mirn
