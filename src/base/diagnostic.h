#pragma once

#include <string_view>

namespace mirn {

// One line on the error output for whoever runs Mirn from a terminal or
// reads its journal: what went wrong where nothing else could be told.
void diagnostic(std::string_view line);

}  // namespace mirn
