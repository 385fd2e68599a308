#include "files/drafts.h"

#include <filesystem>
#include <string>

#include "files/data_folder.h"

namespace mirn {

bool is_valid_draft_id(std::string_view id) {
  if (id.empty() || id.size() > 80) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

void delete_draft(std::string_view id) {
  // Nothing is removed from a fallback folder that others could have arranged.
  if (!is_valid_draft_id(id) || !data_folder_trusted()) return;
  const auto folder = data_folder() / "drafts";
  std::error_code ec;
  std::filesystem::remove(folder / (std::string(id) + ".draft"), ec);
  std::filesystem::remove(folder / (std::string(id) + ".json"), ec);
}

}  // namespace mirn
