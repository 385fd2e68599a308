#pragma once

#include <string>
#include <vector>

namespace mirn {

// A document named on a command line: its absolute path, or why it is not
// opened (a sentence for the user) when the argument cannot name a local file.
struct CommandLineDocument {
  std::string path;
  std::string refusal;
};

// Every non-empty argument that does not start with "-": a path, made
// absolute against `cwd`, or a "file:" address as desktop launchers pass
// them (percent-encoded; only local files).
std::vector<CommandLineDocument> command_line_documents(const std::vector<std::string>& args, const std::string& cwd);

}  // namespace mirn
