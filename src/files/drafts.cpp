/*
 * Keeps unsaved work as two files per draft, both named by the draft's id: the raw bytes under
 * ".draft" and a JSON record under ".json". The id becomes part of a path, so it is checked before
 * it is used in one. Listing starts from the records and passes over those without bytes, which is
 * why the order of writing and deleting the two files matters.
 */
#include "files/drafts.h"

#include <algorithm>
#include <optional>

#include "files/data_folder.h"
#include "files/documents.h"
#include "files/failure.h"
#include "files/fs_primitives.h"

namespace mirn {

namespace fs = std::filesystem;

namespace {

// The channel takes no larger draft than a document that could be saved.
constexpr std::uint64_t kDraftReadLimit = kMaxDocumentBytes;

// The id, name and time must be present with the right types. The path may be missing or null,
// which leaves it unset, but a path of another type refuses the whole record.
std::optional<DraftMeta> parse_meta(const std::string& text) {
  auto j = Json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto id = j.find("id");
  auto name = j.find("name");
  auto saved = j.find("savedMs");
  if (id == j.end() || !id->is_string()) return std::nullopt;
  if (name == j.end() || !name->is_string()) return std::nullopt;
  if (saved == j.end() || !saved->is_number_unsigned()) return std::nullopt;
  DraftMeta meta;
  meta.id = id->get<std::string>();
  meta.name = name->get<std::string>();
  meta.saved_ms = saved->get<std::uint64_t>();
  if (auto path = j.find("path"); path != j.end()) {
    if (path->is_string())
      meta.path = path->get<std::string>();
    else if (!path->is_null())
      return std::nullopt;
  }
  return meta;
}

}  // namespace

bool is_valid_draft_id(std::string_view id) {
  // With no dot or separator allowed, the id stays one plain file name once an extension is added.
  if (id.empty() || id.size() > 80) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

fs::path drafts_folder() {
  return data_folder() / "drafts";
}

void write_draft(const DraftMeta& meta, std::string_view bytes) {
  if (!is_valid_draft_id(meta.id)) throw Failure("Invalid draft.");
  const fs::path folder = drafts_folder();
  write_data_file(folder / (meta.id + ".draft"), bytes);
  // The path is lossless text already; a name is shown, so bad bytes may be replaced.
  write_data_file(folder / (meta.id + ".json"), json_text(to_json(meta)));
}

Draft read_draft(std::string_view id) {
  if (!is_valid_draft_id(id)) throw Failure("Invalid draft.");
  // A fallback folder that others could have arranged offers nothing.
  if (!data_folder_trusted()) throw Failure("The unsaved changes could not be found.");
  const fs::path folder = drafts_folder();
  const auto text = read_data_file(folder / (std::string(id) + ".json"));
  if (!text) throw Failure("The unsaved changes could not be found.");
  auto meta = parse_meta(*text);
  if (!meta) throw Failure("The unsaved changes could not be read.");
  Draft draft{std::move(*meta), {}};
  if (fsp::read_whole(folder / (std::string(id) + ".draft"), draft.bytes, kDraftReadLimit) != fsp::Read::Ok)
    throw Failure("The unsaved changes could not be found.");
  // Called only for its exception: bytes that are not valid UTF-8 or UTF-16 are not handed back.
  check_encoding(draft.bytes);
  return draft;
}

void delete_draft(std::string_view id) {
  // Nothing is removed from a fallback folder that others could have arranged.
  if (!is_valid_draft_id(id) || !data_folder_trusted()) return;
  const auto folder = drafts_folder();
  std::error_code ec;
  // The bytes go first: if the record then stays behind, listing skips it. Errors are ignored, so
  // a missing file is no failure.
  fs::remove(folder / (std::string(id) + ".draft"), ec);
  fs::remove(folder / (std::string(id) + ".json"), ec);
}

std::vector<DraftMeta> list_drafts() {
  std::vector<DraftMeta> out;
  if (!data_folder_trusted()) return out;
  const fs::path folder = drafts_folder();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be opened sets `ec` and gives an empty list; an error
  // midway ends the walk with what was found so far.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    const auto text = read_data_file(p);
    if (!text) continue;
    auto meta = parse_meta(*text);
    // This id comes from the record's text, not from the file's name, so it needs its own check
    // before it is joined to the folder.
    if (!meta || !is_valid_draft_id(meta->id)) continue;
    // Only a draft that reading could give back is offered.
    if (!fsp::status(folder / (meta->id + ".draft")).is_regular) continue;
    out.push_back(std::move(*meta));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const DraftMeta& a, const DraftMeta& b) { return a.saved_ms < b.saved_ms; });
  return out;
}

}  // namespace mirn
