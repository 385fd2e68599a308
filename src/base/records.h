#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mirn {

// Bridge JSON keeps keys in the order the records list them.
using Json = nlohmann::ordered_json;

struct DocumentMeta {
  std::string path;
  std::string name;
  bool readonly = false;
};

struct OpenResult {
  bool focused = false;
  std::optional<DocumentMeta> meta;
};

struct DraftMeta {
  std::string id;
  std::optional<std::string> path;
  std::string name;
  std::uint64_t saved_ms = 0;
};

struct BootPayload {
  std::optional<std::string> path;
  std::optional<std::string> error;
  std::optional<DraftMeta> restore;
  bool startup = false;
  // The restore draft is this window's document at once, not an offer.
  bool take_restore = false;
};

struct RecentEntry {
  std::string path;
  std::string name;
  bool exists = false;
};

struct SavedPicture {
  std::string link;
  std::string path;
};

struct UpdateInfo {
  std::string version;
  std::string url;
};

struct PdfExportResult {
  std::string status;  // "saved", "cancelled" or "unsupported"
  std::optional<std::string> name;
};

struct DiskEvent {
  std::string kind;  // "changed", "same", "deleted" or "readonly"
  bool readonly = false;
  std::optional<std::string> copy;
};

// JSON as text without ever throwing: a string that is not UTF-8 is written
// with U+FFFD in place of its bad bytes. Paths that must come back exact
// travel as lossless text (files/identity.h) and are never touched by this.
std::string json_text(const Json& j);
std::string json_text(const nlohmann::json& j);

Json to_json(const DocumentMeta& v);
Json to_json(const OpenResult& v);
Json to_json(const DraftMeta& v);
Json to_json(const BootPayload& v);
Json to_json(const RecentEntry& v);
Json to_json(const SavedPicture& v);
Json to_json(const UpdateInfo& v);
Json to_json(const PdfExportResult& v);
Json to_json(const DiskEvent& v);

}  // namespace mirn
