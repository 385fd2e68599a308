#include "main/startup.h"

#include <filesystem>

#include "main/app_info.h"

namespace mirn {

std::vector<std::string> document_paths(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a.empty() || a[0] == '-') continue;
    std::filesystem::path p(a);
    out.push_back(p.is_absolute() ? p.string() : (std::filesystem::path(cwd) / p).string());
  }
  return out;
}

Startup::Startup(WindowShell& shell, Diagnostic diagnostic) : shell_(shell), diagnostic_(std::move(diagnostic)) {}

std::string Startup::next_label() { return app::kLabelPrefix + std::to_string(++sequence_); }

bool Startup::open(const std::string& label) {
  try {
    shell_.open_window(label);
    return true;
  } catch (const std::exception& e) {
    if (diagnostic_) diagnostic_(std::string(app::kName) + ": window " + label + " failed: " + e.what());
    return false;
  }
}

// Documents are opened by the window registry; until it exists every launch
// shows one start window.
void Startup::start(const std::vector<std::string>&) { open(next_label()); }

void Startup::handle(const Handover&) { open(next_label()); }

}  // namespace mirn
