#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirn {

struct AssetEntry {
  const char* path;        // absolute URL path, "/index.html"
  std::uint32_t offset;    // into the blob
  std::uint32_t size;      // compressed
  std::uint32_t raw_size;  // decompressed
};

struct ServedAsset {
  std::string path;  // the entry actually answered
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> content_security_policy;
};

// The page's files, Brotli-compressed and keyed by absolute URL path.
class AssetTable {
 public:
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint8_t> blob, std::string script_digests);

  // Answers a request path; a miss is answered with "/index.html" and
  // reported through `diagnostic`.
  ServedAsset serve(std::string_view request_path, const std::function<void(const std::string&)>& diagnostic) const;

  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }
  const std::string& policy() const { return policy_; }

 private:
  std::vector<std::uint8_t> decompress(const AssetEntry& entry) const;

  std::span<const AssetEntry> entries_;
  std::span<const std::uint8_t> blob_;
  std::string policy_;
};

// The Content-Security-Policy of "/index.html", with the script digests
// ("'sha256-…' …") added to script-src.
std::string content_security_policy(std::string_view script_digests);

std::string content_type_for(std::string_view path);

// The table linked into this executable.
const AssetTable& embedded_assets();

}  // namespace mirn
