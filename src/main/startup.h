#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "main/single_instance.h"
#include "main/window_shell.h"

namespace mirn {

// Document paths on a command line: every non-empty argument that does not
// start with "-", made absolute against `cwd`.
std::vector<std::string> document_paths(const std::vector<std::string>& args, const std::string& cwd);

// Start-up routine and hand-overs: which windows a launch opens.
class Startup {
 public:
  using Diagnostic = std::function<void(const std::string&)>;
  Startup(WindowShell& shell, Diagnostic diagnostic);

  std::string next_label();
  // Opens the first windows of this process.
  void start(const std::vector<std::string>& paths);
  // A second launch's arguments, on the main thread.
  void handle(const Handover& handover);

 private:
  bool open(const std::string& label);

  WindowShell& shell_;
  Diagnostic diagnostic_;
  std::atomic<std::uint64_t> sequence_{0};
};

}  // namespace mirn
