/*
 * Picks the per-user data root and the working directory, falling back step by step rather than
 * reporting an error.
 */
#include "platform/posix/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace mirn::platform {

std::string user_data_root() {
  // A relative value is passed over, as the XDG convention asks.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return x;
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
  }
  return std::string(home ? home : "/tmp") + "/.local/share";
}

std::string current_directory() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string("/") : p.string();
}

}  // namespace mirn::platform
