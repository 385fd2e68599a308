/*
 * Answers the page's requests from a table of Brotli-compressed files. serve finds the entry by
 * trying a few spellings of the request path, decompresses it anew on each call and derives the
 * content type from the entry's extension. The policy is built once, in the constructor, and goes
 * out only with "/index.html".
 */
#include "bridge/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <stdexcept>

#include "base/app_info.h"

namespace mirn {

// An inline script runs only if its digest is passed in, while inline styles are admitted;
// connections may go to the command channel's scheme and nowhere else.
std::string content_security_policy(std::string_view script_digests) {
  std::string script_src = "'self'";
  if (!script_digests.empty()) {
    script_src += ' ';
    script_src += script_digests;
  }
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; connect-src " + app::kChannelScheme +
         ":; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";
}

static bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string content_type_for(std::string_view path) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},   {".css", "text/css"},      {".js", "text/javascript"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},    {".ttf", "font/ttf"},
      {".otf", "font/otf"},     {".svg", "image/svg+xml"}, {".png", "image/png"},
  };
  for (const auto& k : kinds)
    if (ends_with(path, k.ext)) return std::string(k.type);
  return "application/octet-stream";
}

// Both spans are views, so the entries and the blob must outlive the table.
AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint8_t> blob,
                       std::string script_digests)
    : entries_(entries), blob_(blob), policy_(content_security_policy(script_digests)) {}

const AssetEntry* AssetTable::find(std::string_view path) const {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const AssetEntry& e) { return path == e.path; });
  return it == entries_.end() ? nullptr : &*it;
}

std::vector<std::uint8_t> AssetTable::decompress(const AssetEntry& entry) const {
  // The 32-bit fields are added as size_t, so on a 64-bit build a large offset plus size cannot
  // wrap around and pass the check.
  if (std::size_t(entry.offset) + entry.size > blob_.size()) throw std::runtime_error("asset outside the table");
  std::vector<std::uint8_t> out(entry.raw_size);
  // Goes in as the room available and comes back as the bytes written, which must equal raw_size.
  size_t out_size = out.size();
  auto result = BrotliDecoderDecompress(entry.size, blob_.data() + entry.offset, &out_size, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.raw_size)
    throw std::runtime_error(std::string("asset ") + entry.path + " is damaged");
  return out;
}

ServedAsset AssetTable::serve(std::string_view request_path,
                              const std::function<void(const std::string&)>& diagnostic) const {
  // "/docs/" becomes "/docs" and is tried as "/docs", "/docs.html" and "/docs/index.html"; "/"
  // becomes empty and so "/index.html".
  std::string path(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/index.html";

  const AssetEntry* entry = find(path);
  if (!entry) entry = find(path + ".html");
  if (!entry) entry = find(path + "/index.html");
  if (!entry) {
    if (diagnostic)
      diagnostic(std::string(app::kName) + ": no asset " + std::string(request_path) + ", serving /index.html");
    entry = find("/index.html");
    if (!entry) throw std::runtime_error("the asset table has no /index.html");
  }

  ServedAsset out;
  out.path = entry->path;
  out.content_type = content_type_for(out.path);
  out.body = decompress(*entry);
  // This tests the entry's path, not the request's, so a miss answered with the index page carries
  // the policy too.
  if (out.path == "/index.html") out.content_security_policy = policy_;
  return out;
}

}  // namespace mirn
