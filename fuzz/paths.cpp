// Names and paths from arbitrary text: picture file names, the folder and
// link of stored pictures, local picture references, display names and
// resolved paths, each against a plain model of its rule, inside a private
// temporary folder that holds no links (so canonical and lexical agree).
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/failure.h"
#include "files/identity.h"
#include "files/pictures.h"
#include "utf8_reference.h"

namespace {

using mirn::fuzz::valid_utf8;

namespace fs = std::filesystem;

// Prints the input and both results, then aborts, so the fuzzer counts the input as a crash.
// Checks rely on the call not returning: code after a failed test may use values that the test
// ruled out. `got` and `want` still print as 0 bytes when left out.
[[noreturn]] void fail(const char* what, std::string_view input, std::string_view got = {},
                       std::string_view want = {}) {
  auto dump = [](const char* label, std::string_view s) {
    std::fprintf(stderr, "  %s (%zu bytes): \"", label, s.size());
    // The count printed above is the full length, while the dump stops at 400 bytes. A quote or
    // backslash is printed as hex too, so it can't be mistaken for the closing quote or for an
    // escape.
    for (unsigned char c : s.substr(0, 400)) {
      if (c >= 32 && c < 127 && c != '"' && c != '\\')
        std::fputc(c, stderr);
      else
        std::fprintf(stderr, "\\x%02X", c);
    }
    std::fprintf(stderr, "\"\n");
  };
  std::fprintf(stderr, "paths: %s\n", what);
  dump("input", input);
  dump("got", got);
  dump("want", want);
  std::abort();
}

// ---- text helpers, from the definitions ----

// Splits valid UTF-8 into characters (each a byte string) with their values.
struct Char {
  // The original bytes are kept beside the value, so text can be put together again without a
  // UTF-8 encoder.
  std::string bytes;
  std::uint32_t cp;
};
// Trusts the lead byte for the length and reads the following bytes unchecked, so callers must
// test valid_utf8 first. A sequence cut off at the end would be read past the view.
std::vector<Char> chars(std::string_view s) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four. E2 82 AC starts as 2, becomes 0x82 after the second byte and 0x20AC after the third.
    std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back({std::string(s.substr(i, n)), cp});
    i += n;
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative and count as below
// space. Tab counts here, unlike in the test before check_save_picture.
bool has_byte_below_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// ---- picture names ----

bool unsafe_char(std::uint32_t cp) {
  // Covers the control characters on both sides of printable ASCII, U+0000 to U+001F and U+007F to
  // U+009F, plus nine punctuation marks that include both slashes.
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
         std::u32string_view(U"<>:\"/\\|?*").find(cp) != std::u32string_view::npos;
}

// Puts in one dash per character, not per byte: "a:b" gives "a-b", and U+0080, two bytes long,
// gives a single "-". Needs valid UTF-8, as chars() does.
std::string model_safe_file_name(std::string_view utf8) {
  std::string out;
  for (const auto& c : chars(utf8)) out += unsafe_char(c.cp) ? std::string("-") : c.bytes;
  return out;
}

// Compares the whole stem in any case: "COM1" matches, "com10" does not.
bool is_device(std::string_view stem) {
  static const char* const kDevices[] = {"con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4",
                                         "com5", "com6", "com7", "com8", "com9", "lpt1", "lpt2", "lpt3",
                                         "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  const std::string l = lower_ascii(stem);
  return std::any_of(std::begin(kDevices), std::end(kDevices), [&](const char* d) { return l == d; });
}

// The steps for a stored picture's name, before any cut for the 255-byte limit.
struct ModelName {
  // The extension is held in lower case and without its dot; the full name is stem + "." + ext.
  std::string stem, ext;
};
// The order of the steps decides the result. "C:\pics\Con.PNG" is cut to "Con.PNG", split into
// "Con" and "png", and ends as "Con-picture" with "png". Only the extension is lowered; the stem
// keeps its case.
ModelName model_picture_name(std::string_view raw) {
  // This must come before the replacement below, which turns both slashes into dashes and would
  // leave no folder part to cut off.
  const auto cut = raw.find_last_of("/\\");
  std::string t = model_safe_file_name(cut == std::string_view::npos ? raw : raw.substr(cut + 1));
  // After the step above only the space is left of ASCII white space.
  while (!t.empty() && t.front() == ' ') t.erase(0, 1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '.')) t.pop_back();
  ModelName m{t, ""};
  const auto dot = t.rfind('.');
  // A dot in first place starts a name, not an extension: ".png" stays a stem and gets the default
  // extension, making ".png.png". Trailing dots are already gone, so an extension split off here
  // has at least one character.
  if (dot != std::string::npos && dot != 0) m = {t.substr(0, dot), lower_ascii(t.substr(dot + 1))};
  // Reached when trimming left nothing, as with "..." or a name of spaces, which becomes
  // "picture.png".
  if (m.stem.find_first_not_of(' ') == std::string::npos) m.stem = "picture";
  if (is_device(m.stem)) m.stem += "-picture";
  // The limit counts characters, so the cut can't split a sequence. Eighty four-byte characters
  // still take 320 bytes, which is why check_picture_name handles names over the byte limit
  // separately.
  const auto cs = chars(m.stem);
  if (cs.size() > 80) {
    m.stem.clear();
    for (std::size_t i = 0; i < 80; ++i) m.stem += cs[i].bytes;
  }
  if (m.ext.empty()) m.ext = "png";
  return m;
}

// Looks at each input byte once, so the "%" of an escape just written is not escaped again: "a
// (1).png" gives "a%20%281%29.png". A backslash becomes a plain slash rather than an escape. Bytes
// of non-ASCII characters match no case and are copied.
std::string model_escape_link(std::string_view s) {
  std::string out;
  for (char c : s) {
    const char* e = nullptr;
    switch (c) {
      case ' ':
        e = "%20";
        break;
      case '#':
        e = "%23";
        break;
      case '%':
        e = "%25";
        break;
      case '(':
        e = "%28";
        break;
      case ')':
        e = "%29";
        break;
      case '<':
        e = "%3C";
        break;
      case '>':
        e = "%3E";
        break;
      case '?':
        e = "%3F";
        break;
      case '[':
        e = "%5B";
        break;
      case ']':
        e = "%5D";
        break;
      case '\\':
        e = "/";
        break;
    }
    if (e)
      out += e;
    else
      out += c;
  }
  return out;
}

// ---- the temporary tree ----

struct Tree {
  std::string root;  // canonical, no links anywhere below it
  // Serves as the document's folder and as the base that relative paths are resolved against.
  std::string docs;
};

// Builds the folder on the first call and hands out the same one afterwards, so all inputs of a
// process share it. A check that writes into it must clean up after itself.
const Tree& tree() {
  static const Tree t = [] {
    // Stored pictures are flushed; memory-backed storage keeps that cheap.
    const char* tmp = std::getenv("TMPDIR");
    // Picks /dev/shm if it is writable, else a non-empty TMPDIR, else /tmp.
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
    // mkdtemp needs the six X's at the end and writes the chosen name over them in this buffer.
    std::string tmpl = base + "/mirn-fuzz-paths-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    // The base itself may be reached through a link. Resolving it here lets the checks compare
    // canonical paths with purely lexical ones as strings. realpath allocates the result, so it is
    // freed once both fields have been copied from it.
    char* real = ::realpath(tmpl.c_str(), nullptr);
    Tree out{real, std::string(real) + "/docs"};
    std::free(real);
    fs::create_directories(out.docs + "/sub/deeper");
    fs::create_directories(out.docs + "/trip.assets");
    for (const char* f : {"/a.md", "/b.txt", "/sub/c.md", "/trip.md", "/trip.assets/x.png", "/sub/deeper/y.svg"})
      std::ofstream(out.docs + f) << "x";
    // atexit takes a plain function, so the lambda can't capture and needs a static. It can't use
    // `t`: that finishes construction after the handler is registered and is therefore destroyed
    // before the handler runs. This copy is complete before registration, so it outlives the
    // handler's run.
    static std::string remove_me = out.root;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(remove_me, ec);
    });
    return out;
  }();
  return t;
}

std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The `<=` keeps the empty piece after a trailing slash: "/a/" gives "", "a" and "", and an
  // empty string gives one empty piece. has_dotdot and is_normal_absolute judge these pieces.
  while (i <= p.size()) {
    const auto j = std::min(p.find('/', i), p.size());
    out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// "." and empty components dropped, ".." takes the one before it (none above
// the root); the path is absolute.
std::string lexical(std::string_view absolute) {
  // Works as a stack: "/a/./b/../c" keeps a, pushes and pops b, then adds c, giving "/a/c". This
  // equals the canonical path only where no component is a link, since ".." after a link leads to
  // the parent of its target.
  std::vector<std::string> kept;
  for (auto& c : components(absolute)) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(c);
  }
  std::string out;
  for (auto& c : kept) out += "/" + c;
  return out.empty() ? "/" : out;
}

// The leading slash is removed before splitting because it would give an empty first component and
// fail the test. "/" has no components to judge and is accepted first.
bool is_normal_absolute(std::string_view p) {
  if (p == "/") return true;
  if (p.empty() || p.front() != '/' || p.back() == '/') return false;
  auto cs = components(p.substr(1));
  return std::none_of(cs.begin(), cs.end(), [](const std::string& c) { return c.empty() || c == "." || c == ".."; });
}

// Compares whole components, so a name such as "a..b" does not count.
bool has_dotdot(std::string_view p) {
  auto cs = components(p);
  return std::any_of(cs.begin(), cs.end(), [](const std::string& c) { return c == ".."; });
}

// True only strictly below the folder, not for the folder itself. The slash test keeps "/docs2/x"
// from counting as inside "/docs", and the length test makes that index valid.
bool inside(std::string_view p, std::string_view folder) {
  return p.size() > folder.size() + 1 && p.substr(0, folder.size()) == folder && p[folder.size()] == '/';
}

// Gives the extension in lower case without the dot: "X.PNG" gives "png", while ".png" and "a."
// give an empty string.
std::string extension_of_name(std::string_view name) {
  if (name == "." || name == "..") return "";
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? "" : lower_ascii(name.substr(dot + 1));
}

// Every "%" and two hex digits as that byte, whatever the bytes make.
std::string percent_decode(std::string_view v) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
  };
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size() && hex(v[i + 1]) >= 0 && hex(v[i + 2]) >= 0) {
      out += static_cast<char>(hex(v[i + 1]) * 16 + hex(v[i + 2]));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

bool picture_extension(const std::string& e) {
  static const char* const kPictures[] = {"png", "jpg", "jpeg", "gif", "webp", "bmp", "avif", "svg", "ico"};
  return std::find(std::begin(kPictures), std::end(kPictures), e) != std::end(kPictures);
}

// ---- the checks ----

void check_picture_name(const std::string& raw) {
  // The checks down to the length limit hold for any bytes. The model comes in only after the
  // valid_utf8 test, because chars() can't take ill-formed text.
  const std::string got = mirn::picture_file_name(raw);
  const auto dot = got.rfind('.');
  if (got.find('\0') != std::string::npos) fail("picture name holds a NUL", raw, got);
  if (got.find('/') != std::string::npos) fail("picture name holds a slash", raw, got);
  if (dot == std::string::npos) fail("picture name has no extension", raw, got);
  const std::string stem = got.substr(0, dot), ext = got.substr(dot + 1);
  // Every numbered candidate, up to "-10000", must fit in a name.
  if (stem.size() + 6 + 1 + ext.size() > 255) fail("numbered picture name exceeds 255 bytes", raw, got);

  if (!valid_utf8(raw)) return;  // names reach it decoded from a header: always text
  if (got == "." || got == "..") fail("picture name is . or ..", raw, got);
  if (!valid_utf8(got)) fail("picture name is not valid UTF-8", raw, got);
  if (stem.empty() || ext.empty()) fail("picture name has an empty stem or extension", raw, got);
  for (const auto& c : chars(got))
    if (unsafe_char(c.cp)) fail("picture name keeps a character names may not hold", raw, got);
  if (lower_ascii(ext) != ext) fail("picture extension is not lower case", raw, got);

  // Where and how a long name is cut to fit is the host's to choose; an
  // ordinary one (short extension, room to spare) is not cut at all.
  const ModelName m = model_picture_name(raw);
  // Six bytes are left for the longest number suffix and one for the dot, the same margin as in
  // the length check above. Names beyond it, or with an extension over 64 bytes, are held only to
  // the prefix rule.
  if (m.stem.size() + 6 + 1 + m.ext.size() <= 255 && m.ext.size() <= 64) {
    const std::string want = m.stem + "." + m.ext;
    if (got != want) fail("picture name differs from the rule", raw, got, want);
  } else {
    // Cut to fit: each part keeps a start of what the rule gives.
    if (!m.stem.starts_with(stem) || !m.ext.starts_with(ext))
      fail("a cut picture name is not a start of the rule's", raw, got);
  }

  // The same steps, one at a time.
  const std::string safe = mirn::safe_file_name(raw);
  if (safe != model_safe_file_name(raw))
    fail("safe_file_name differs from the rule", raw, safe, model_safe_file_name(raw));
}

// Runs on any bytes, valid UTF-8 or not, so it looks for forbidden bytes directly instead of going
// through chars().
void check_safe_name_bytes(const std::string& raw) {
  const std::string safe = mirn::safe_file_name(raw);
  for (unsigned char c : safe)
    if (c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      fail("safe_file_name kept a byte names may not hold", raw, safe);
  // C2 80 is the UTF-8 form of U+0080, a control character that the byte loop above can't see
  // because both of its bytes are above ASCII.
  if (safe.find("\xC2\x80") != std::string::npos) fail("safe_file_name kept U+0080", raw, safe);
}

void check_link(const std::string& text) {
  const std::string got = mirn::escape_link(text);
  // Bytes that are not text have no rule of their own to follow.
  if (valid_utf8(text) && got != model_escape_link(text))
    fail("escape_link differs from its table", text, got, model_escape_link(text));
  // Holds for ill-formed input too. "%" is missing from the list because the escapes themselves
  // contain it.
  if (got.find_first_of(" #()<>?[]\\") != std::string::npos)
    fail("escaped link keeps a character it must escape", text, got);
}

void check_pictures_folder(const std::string& name) {
  // The name must be one component: a slash would move the parent folder that is compared below,
  // and an empty name would name no document.
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return;
  const Tree& t = tree();
  const fs::path folder = mirn::pictures_folder(fs::path(t.docs) / name);
  if (folder.parent_path() != fs::path(t.docs))
    fail("pictures folder is not beside the document", name, folder.string());
  const std::string got = folder.filename().string();
  if (got == "." || got == ".." || !got.ends_with(".assets"))
    fail("pictures folder name is not stem.assets", name, got);
  // "." and ".." have no stem to compare, so for them the parent and ending checks above are all
  // that applies.
  if (name == "." || name == "..") return;
  // Only the last extension is dropped: "a.b.md" gives "a.b.assets". A leading dot belongs to the
  // stem, so ".hidden" gives ".hidden.assets".
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  if (got != stem + ".assets") fail("pictures folder name is not the stem + .assets", name, got, stem + ".assets");
}

void check_save_picture(const std::string& name, const std::string& bytes) {
  const Tree& t = tree();
  const fs::path folder = fs::path(t.docs) / "trip.assets";
  // The first free name: the plain one, or the next number after a clash.
  const std::string plain = mirn::picture_file_name(name);
  const auto dot = plain.rfind('.');
  std::string want_file = plain;
  // Must run before the picture is saved, or the new file would count as a clash with itself. The
  // tree already holds x.png, so "x.png" is expected as "x-2.png". The split at the last dot
  // relies on check_picture_name having run first on the same name.
  for (int n = 2; fs::exists(folder / want_file); ++n)
    want_file = plain.substr(0, dot) + "-" + std::to_string(n) + plain.substr(dot);
  mirn::SavedPicture saved;
  try {
    saved = mirn::save_picture(fs::path(t.docs) / "trip.md", name, bytes);
  } catch (const mirn::Failure& f) {
    fail("save_picture failed in a writable folder", name, f.what());
  }
  // The answered path is lossless text: it names the very file written.
  const fs::path written = mirn::path_from_lossless_text(saved.path);
  if (written != folder / want_file)
    fail("a stored picture is not the first free name in the pictures folder", name, saved.path,
         (folder / want_file).string());
  const std::string want_link = "trip.assets/" + model_escape_link(want_file);
  if (saved.link != want_link) fail("picture link is not folder/name escaped", name, saved.link, want_link);
  std::ifstream in(written, std::ios::binary);
  const std::string back{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (back != bytes) fail("stored picture bytes differ", name, back, bytes);
  std::error_code ec;
  // Removing the file keeps the folder the same for the next input. Otherwise the expected number
  // would depend on what ran before, and a failing input might not fail again on its own.
  fs::remove(written, ec);
}

void check_local_picture(const std::string& ref) {
  const Tree& t = tree();
  const auto result = mirn::resolve_local_picture(fs::path(t.docs), ref);

  // The model: trim, drop <…>, cut at ? or #, refuse addresses, decode.
  std::string_view s = ref;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  // The cut comes before decoding, so an escaped mark stays part of the name: "a%23b.png" means
  // "a#b.png", while "a#b.png" is cut to "a".
  s = s.substr(0, s.find_first_of("?#"));
  const std::string ls = lower_ascii(s);
  std::optional<std::string_view> encoded;
  if (ls.starts_with("file:///"))
    encoded = s.substr(7);
  else if (!(ls.find("://") != std::string::npos || ls.starts_with("//") || ls.starts_with("data:") ||
             ls.starts_with("mailto:")))
    encoded = s;
  if (s.empty() || !encoded) {
    if (result) fail("an empty reference or a web, data or mail address resolved", ref, result->string());
    return;
  }
  // Decoded as a header is; where the bytes are not text, the bytes
  // themselves are an equally fair reading.
  std::vector<std::string> readings{mirn::decode_header(*encoded)};
  // The two readings differ when the decoded bytes are not text: for "caf%E9.png" this one holds
  // the byte 0xE9. The host may follow either.
  if (percent_decode(*encoded) != readings[0]) readings.push_back(percent_decode(*encoded));
  // An absolute path is expected exactly as written, not normalised; a relative one is joined to
  // the docs folder and normalised. `p` must not be empty, so both users test that first.
  auto expected = [&](const std::string& p) { return p.front() == '/' ? p : lexical(t.docs + "/" + p); };

  if (!result) {
    // Refusals the model agrees with: a control character, a name that is no
    // picture, a folder (trailing slash).
    for (const auto& p : readings) {
      if (p.empty() || has_byte_below_space(p) || p.back() == '/') return;
      // The extension is judged on the resolved path, not the written one: "a.png/.." resolves to
      // the docs folder and is rightly refused.
      const std::string e = expected(p);
      if (!picture_extension(extension_of_name(e.substr(e.rfind('/') + 1)))) return;
    }
    fail("a local picture reference was refused", ref, "<none>", expected(readings[0]));
  }
  const std::string got = result->string();
  if (has_byte_below_space(got)) fail("a resolved picture holds a control character", ref, got);
  if (!picture_extension(extension_of_name(got.substr(got.rfind('/') + 1))))
    fail("a resolved picture has no picture extension", ref, got);
  const auto used = std::find_if(readings.begin(), readings.end(),
                                 [&](const std::string& p) { return !p.empty() && got == expected(p); });
  if (used == readings.end())
    fail(readings[0].front() == '/' ? "an absolute picture path was not taken as it is"
                                    : "a relative picture was not joined and normalised",
         ref, got, expected(readings[0]));
  // A reference with ".." may leave the folder by the rule above, so the containment check is
  // limited to those without it.
  if (used->front() != '/' && !has_dotdot(*used) && !inside(got, t.docs))
    fail("a relative picture without .. left the document's folder", ref, got);
}

void check_display_name(const std::string& s) {
  const std::string got = mirn::display_name(fs::path(s));
  if (!valid_utf8(got)) fail("display_name is not valid UTF-8", s, got);
  if (s.find('\0') == std::string::npos && got.find('\0') != std::string::npos) fail("display_name made a NUL", s, got);
  if (s.empty() || s.back() == '/') {
    // Compared through path_text because `s` may hold bytes that are not UTF-8, which display_name
    // must replace in the same way.
    if (got != mirn::path_text(fs::path(s)))
      fail("display_name of a path with no file name is not the whole path", s, got);
    return;
  }
  const std::string last = s.substr(s.rfind('/') == std::string::npos ? 0 : s.rfind('/') + 1);
  if (got != mirn::path_text(fs::path(last))) fail("display_name is not the last component", s, got, last);
  if (got.find('/') != std::string::npos) fail("display_name of a file holds a slash", s, got);
}

void check_resolve_path(const std::string& s) {
  const Tree& t = tree();
  // Called before the NUL test, so a crash on such input still shows; only its result goes
  // unjudged.
  const fs::path got_path = mirn::resolve_path(fs::path(s), fs::path(t.docs));
  if (s.find('\0') != std::string::npos) return;  // callers refuse these first
  const std::string got = got_path.string();
  if (got.find('\0') != std::string::npos) fail("resolve_path made a NUL", s, got);
  if (!is_normal_absolute(got)) fail("resolve_path did not give a normal absolute path", s, got);

  const std::string joined = !s.empty() && s.front() == '/' ? s : t.docs + "/" + s;
  std::string want;
  // realpath succeeds only if the whole path exists. For anything else the model falls back to
  // normalising the text.
  if (char* real = ::realpath(joined.c_str(), nullptr)) {
    want = real;
    std::free(real);
  } else {
    want = lexical(joined);
  }
  if (got != want) fail("resolve_path is neither the canonical path nor the normalised one", s, got, want);

  // The base itself is allowed because "." and "./" resolve to it.
  if (!s.empty() && s.front() != '/' && !has_dotdot(s) && !inside(got, t.docs) && got != t.docs)
    fail("a relative path without .. resolved outside its base", s, got);
  // No links below the root: once resolved there, a path stays as it is.
  if (inside(got, t.root) && mirn::resolve_path(got_path, fs::path(t.docs)).string() != got)
    fail("resolving a resolved path changed it", s, mirn::resolve_path(got_path, fs::path(t.docs)).string(), got);

  const std::string key = mirn::path_key(got_path);
  if (key.size() != 16 || key.find_first_not_of("0123456789abcdef") != std::string::npos)
    fail("path_key is not 16 hex digits", s, key);
  // Must hold for a path that does not exist as well, since most fuzzed ones name no file.
  if (!mirn::same_file(got_path, fs::path(got))) fail("a path is not the same file as itself", s, got);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Creates the tree before the first input, so a failed setup ends the run at the start.
  tree();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The order and limits of these reads define how saved inputs are split into fields; changing
  // them gives the existing ones another meaning. The remaining bytes must be taken last, as
  // nothing is left after them.
  FuzzedDataProvider in(data, size);
  const std::string name = in.ConsumeRandomLengthString(600);
  const std::string ref = in.ConsumeRandomLengthString(400);
  const std::string path = in.ConsumeRandomLengthString(400);
  const bool store = in.ConsumeBool();
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  check_safe_name_bytes(name);
  check_picture_name(name);
  check_link(name);
  check_pictures_folder(name);
  // Only the names a header can carry: decoded text without control characters but tab.
  if (store && valid_utf8(name) &&
      std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\t'; }))
    check_save_picture(name, bytes);
  check_local_picture(ref);
  check_display_name(path);
  check_resolve_path(path);
  // The picture reference is tried as a path too, so one input exercises the resolver with two
  // independent strings.
  check_resolve_path(ref);
  return 0;
}
