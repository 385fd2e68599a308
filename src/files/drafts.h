#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"

namespace mirn {

// 1 to 80 characters, each an ASCII letter, digit or "-".
bool is_valid_draft_id(std::string_view id);

// The folder of drafts inside the data folder.
std::filesystem::path drafts_folder();

// Writes the bytes, then the record, so a record never names bytes that were
// not completely written. Throws Failure ("Invalid draft." or the data
// folder's texts).
void write_draft(const DraftMeta& meta, std::string_view bytes);

struct Draft {
  DraftMeta meta;
  std::string bytes;
};

// Throws Failure: "Invalid draft.", "The unsaved changes could not be
// found.", "The unsaved changes could not be read." or an encoding text.
Draft read_draft(std::string_view id);

// Removes the draft's two files; an invalid id or a missing file is ignored.
void delete_draft(std::string_view id);

// The leftover drafts with valid records and existing bytes, oldest first;
// equal times keep the folder's listing order.
std::vector<DraftMeta> list_drafts();

}  // namespace mirn
