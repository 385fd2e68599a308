#pragma once

#include <string>

namespace mirn::platform {

// The per-user application-data root: $XDG_DATA_HOME, else ~/.local/share.
std::string user_data_root();
std::string current_directory();

}  // namespace mirn::platform
