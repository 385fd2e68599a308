/*
 * Turns the bridge's records into JSON objects whose keys follow the order of the assignments
 * here, and writes JSON out as compact text. An absent optional goes through or_null and becomes
 * an explicit null, so its key is still there for the page. Nested records, such as the draft in a
 * boot payload, are converted by their own to_json.
 */
#include "base/records.h"

namespace mirn {

std::string json_text(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}
std::string json_text(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class T>
static Json or_null(const std::optional<T>& v) {
  if (!v) return nullptr;
  if constexpr (std::is_same_v<T, std::string>)
    return *v;
  else
    return to_json(*v);
}

Json to_json(const DocumentMeta& v) {
  Json j;
  j["path"] = v.path;
  j["name"] = v.name;
  j["readonly"] = v.readonly;
  return j;
}

Json to_json(const OpenResult& v) {
  Json j;
  j["focused"] = v.focused;
  j["meta"] = or_null(v.meta);
  return j;
}

Json to_json(const DraftMeta& v) {
  Json j;
  j["id"] = v.id;
  j["path"] = or_null(v.path);
  j["name"] = v.name;
  j["savedMs"] = v.saved_ms;
  return j;
}

Json to_json(const BootPayload& v) {
  Json j;
  j["path"] = or_null(v.path);
  j["error"] = or_null(v.error);
  j["restore"] = or_null(v.restore);
  j["startup"] = v.startup;
  // The key is left out when false, unlike "startup", which is written either way.
  if (v.take_restore) j["takeRestore"] = true;
  return j;
}

Json to_json(const RecentEntry& v) {
  Json j;
  j["path"] = v.path;
  j["name"] = v.name;
  j["exists"] = v.exists;
  return j;
}

Json to_json(const SavedPicture& v) {
  Json j;
  j["link"] = v.link;
  j["path"] = v.path;
  return j;
}

Json to_json(const UpdateInfo& v) {
  Json j;
  j["version"] = v.version;
  j["url"] = v.url;
  return j;
}

Json to_json(const PdfExportResult& v) {
  Json j;
  j["status"] = v.status;
  j["name"] = or_null(v.name);
  return j;
}

Json to_json(const DiskEvent& v) {
  Json j;
  j["kind"] = v.kind;
  j["readonly"] = v.readonly;
  j["copy"] = or_null(v.copy);
  return j;
}

}  // namespace mirn
