/*
 * Turns command-line arguments into absolute document paths, keeping order and duplicates, without
 * looking at the disk.
 */
#include "main/startup.h"

#include <filesystem>

namespace mirn {

std::vector<std::string> document_paths(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> out;
  for (const auto& a : args) {
    if (a.empty() || a[0] == '-') continue;
    std::filesystem::path p(a);
    // Joined but not normalised: "../b.md" against "/a" gives "/a/../b.md".
    out.push_back(p.is_absolute() ? p.string() : (std::filesystem::path(cwd) / p).string());
  }
  return out;
}

}  // namespace mirn
