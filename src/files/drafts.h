#pragma once

#include <string_view>

namespace mirn {

// 1 to 80 characters, each an ASCII letter, digit or "-".
bool is_valid_draft_id(std::string_view id);

// Removes the draft's two files; an invalid id or a missing file is ignored.
void delete_draft(std::string_view id);

}  // namespace mirn
