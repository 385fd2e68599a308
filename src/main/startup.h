#pragma once

#include <string>
#include <vector>

namespace mirn {

// Document paths on a command line: every non-empty argument that does not
// start with "-", made absolute against `cwd`.
std::vector<std::string> document_paths(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace mirn
