/*
 * Checks how packed page files are served and how bytes are turned into base64. Most cases run on
 * a small Brotli-packed table that a fixture rebuilds for each test, so a test may damage its own
 * blob before asking for the table. Others build the policy string directly, or walk the table
 * linked into the application and hash what it serves. The base64 cases compare fixed answers
 * first, then GLib's encoder over a longer run of bytes.
 */
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.h"
#include "bridge/assets.h"

namespace mirn {
namespace {

// A small table packed the way the build packs the page.
class SmallTable : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><title>index</title>");
    add("/about.html", "about page");
    add("/docs/index.html", "docs index");
    add("/assets/main-abc123.js", "console.log(1)");
    add("/assets/style-def456.css", "body{}");
    // The explicit length keeps the zero byte and the one after it; built from the bare literal,
    // the string would stop at four bytes.
    add("/assets/face-0a1b.woff2", std::string("wOF2\0\1", 6));
    add("/assets/blob.bin", "x");
    // Entries come last because they are built from c_str() of strings inside `paths`: a later
    // push_back could move those strings and leave the pointers dangling.
    for (size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i].c_str(), offsets[i], sizes[i], raw_sizes[i]});
  }

  // Appends one compressed file to `blob` and one element to each parallel vector. A failed ASSERT
  // only leaves this function, before anything is pushed, so the vectors stay equal in length.
  void add(const std::string& path, const std::string& raw) {
    // Goes in as the room in `out` and comes back as the compressed length, which is why only that
    // many bytes are copied into the blob.
    size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
    std::vector<uint8_t> out(size);
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                      reinterpret_cast<const uint8_t*>(raw.data()), &size, out.data()));
    paths.push_back(path);
    // Taken before the insert, so it is where this file begins: 0 for the first, the first one's
    // compressed size for the second.
    offsets.push_back(static_cast<uint32_t>(blob.size()));
    sizes.push_back(static_cast<uint32_t>(size));
    raw_sizes.push_back(static_cast<uint32_t>(raw.size()));
    blob.insert(blob.end(), out.begin(), out.begin() + static_cast<long>(size));
  }

  AssetTable table() const { return AssetTable(entries, blob, "'sha256-AAA=' 'sha256-BBB='"); }

  std::vector<std::string> paths;
  std::vector<uint32_t> offsets, sizes, raw_sizes;
  std::vector<uint8_t> blob;
  std::vector<AssetEntry> entries;
};

std::string text(const ServedAsset& a) {
  return std::string(a.body.begin(), a.body.end());
}

// A miss still serves the index, but must report exactly one line that names the request. A
// trailing slash alone is no miss: "/about/" finds "/about.html", while "/assets/" has no index of
// its own and falls through.
TEST_F(SmallTable, LookupFollowsTheFallbackOrder) {
  struct Case {
    const char* request;
    const char* served;
    bool miss;
  } cases[] = {
      {"", "/index.html", false},
      {"/", "/index.html", false},
      {"/index.html", "/index.html", false},
      {"/about", "/about.html", false},
      {"/about/", "/about.html", false},
      {"/docs", "/docs/index.html", false},
      {"/docs/", "/docs/index.html", false},
      {"/assets/main-abc123.js", "/assets/main-abc123.js", false},
      {"/nonexistent", "/index.html", true},
      {"/assets/", "/index.html", true},
      {"/assets/main-abc123.js/", "/assets/main-abc123.js", false},
  };
  AssetTable t = table();
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    ServedAsset a = t.serve(c.request, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(a.path, c.served) << c.request;
    EXPECT_EQ(lines.size(), c.miss ? 1u : 0u) << c.request;
    if (c.miss && !lines.empty()) {
      EXPECT_NE(lines[0].find(c.request), std::string::npos);
    }
  }
}

TEST_F(SmallTable, AnswersDecompressedBytesWithTheirType) {
  struct Case {
    const char* path;
    const char* type;
    std::string body;
  } cases[] = {
      {"/index.html", "text/html", "<!doctype html><title>index</title>"},
      {"/assets/main-abc123.js", "text/javascript", "console.log(1)"},
      {"/assets/style-def456.css", "text/css", "body{}"},
      {"/assets/face-0a1b.woff2", "font/woff2", std::string("wOF2\0\1", 6)},
      {"/assets/blob.bin", "application/octet-stream", "x"},
  };
  AssetTable t = table();
  for (const auto& c : cases) {
    ServedAsset a = t.serve(c.path, nullptr);
    EXPECT_EQ(a.content_type, c.type) << c.path;
    EXPECT_EQ(text(a), c.body) << c.path;
  }
}

// The policy follows what is served, not what was asked: "/missing" falls back to the index and
// carries it, while "/about" is a page too and does not.
TEST_F(SmallTable, OnlyTheIndexCarriesThePolicy) {
  AssetTable t = table();
  EXPECT_TRUE(t.serve("/", nullptr).content_security_policy.has_value());
  EXPECT_TRUE(t.serve("/missing", nullptr).content_security_policy.has_value());
  EXPECT_FALSE(t.serve("/about", nullptr).content_security_policy.has_value());
  EXPECT_FALSE(t.serve("/assets/main-abc123.js", nullptr).content_security_policy.has_value());
}

TEST_F(SmallTable, DamagedEntryIsAnErrorNotGarbage) {
  // Index 3 is the fourth file SetUp adds, the script requested below; reordering the add calls
  // would damage another file.
  blob[offsets[3] + 1] ^= 0xFF;
  blob[offsets[3] + 2] ^= 0xFF;
  AssetTable t = table();
  EXPECT_THROW(t.serve("/assets/main-abc123.js", nullptr), std::runtime_error);
}

TEST(Policy, DirectivesInOrderWithDigests) {
  EXPECT_EQ(content_security_policy("'sha256-AAA=' 'sha256-BBB='"),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; connect-src ipc:; object-src 'none'; base-uri 'none'; frame-src 'none'; "
            "form-action 'none'");
  // With no digests, script-src must close straight after 'self', with no stray space, and start
  // at position 20, the length of the directive before it.
  EXPECT_EQ(content_security_policy("").find("script-src 'self';"), std::string("default-src 'self'; ").size());
}

// Encodes the 32 raw digest bytes, not their hex text, as a policy's hash source expects. GLib
// allocates the result, so it is copied before being freed.
std::string sha256_b64(const std::vector<uint8_t>& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, bytes.data(), bytes.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out(b64);
  g_free(b64);
  return out;
}

// The table linked into the application: the real page build.
TEST(EmbeddedAssets, EveryScriptModuleIsAdmittedByItsDigest) {
  const AssetTable& t = embedded_assets();
  ServedAsset index = t.serve("/", nullptr);
  ASSERT_TRUE(index.content_security_policy);
  const std::string policy = *index.content_security_policy;
  const std::string html = text(index);
  // Counted so that a build without scripts fails below instead of passing because the digest
  // check never ran.
  int scripts = 0;
  for (const AssetEntry& e : t.entries()) {
    std::string path = e.path;
    EXPECT_TRUE(path.starts_with("/")) << path;
    ServedAsset a = t.serve(path, nullptr);
    EXPECT_EQ(a.body.size(), e.raw_size) << path;
    if (path.ends_with(".js")) {
      ++scripts;
      EXPECT_TRUE(path.starts_with("/assets/")) << path;
      EXPECT_NE(policy.find("'sha256-" + sha256_b64(a.body) + "'"), std::string::npos) << path;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (path.ends_with(".woff2") || path.ends_with(".ttf") || path.ends_with(".woff")) {
      EXPECT_EQ(a.content_type.rfind("font/", 0), 0u) << path;
    }
  }
  EXPECT_GE(scripts, 1);
  // One module and one style sheet, by absolute path; no inlined fonts.
  EXPECT_NE(html.find("<script type=\"module\" crossorigin src=\"/assets/"), std::string::npos);
  EXPECT_NE(html.find("rel=\"stylesheet\" crossorigin href=\"/assets/"), std::string::npos);
  EXPECT_NE(html.find("<title>Mirn · Windows prototype</title>"), std::string::npos);
  for (const AssetEntry& e : t.entries()) {
    std::string path = e.path;
    if (path.ends_with(".css")) {
      EXPECT_EQ(text(t.serve(path, nullptr)).find("data:font"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mirn

namespace mirn {
namespace {

// The last fixed case reaches the two symbols outside letters and digits: 00 FF FE splits into 0,
// 15, 63, 62, giving "AP/+".
TEST(Base64, MatchesTheStandardEncoding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"},
               {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;

  // every byte value in every position, against GLib's encoder
  std::string all;
  // As 7 is odd, each round holds all 256 byte values once, in scrambled order, 768 bytes in
  // total.
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b * 7 + round));
  // Lengths 768, 767 and 766 leave remainders 0, 2 and 1 modulo 3, so the endings with no, one and
  // two padding signs are all compared.
  for (size_t len : {all.size(), all.size() - 1, all.size() - 2}) {
    gchar* expected = g_base64_encode(reinterpret_cast<const guchar*>(all.data()), len);
    EXPECT_EQ(base64_encode(std::string_view(all).substr(0, len)), expected);
    g_free(expected);
  }
}

}  // namespace
}  // namespace mirn
