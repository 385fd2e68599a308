/*
 * Stores pictures in a folder beside their document and reads them back for display. Saving cleans
 * the offered name, creates a file under the first free number and returns both a link for the
 * document's text and the path in lossless form. Reading goes two ways: the live preview resolves
 * a reference with resolve_local_picture and passes the path to read_picture_file, while
 * read_picture does both steps at once with a lower size limit and no icons. Both ways test the
 * extension before the file is opened and the leading bytes after it is read. Failures reach the
 * user as the sentence carried by a Failure.
 */
#include "files/pictures.h"

#include <algorithm>
#include <array>

#include "files/failure.h"
#include "files/fs_primitives.h"
#include "files/identity.h"

namespace mirn {

namespace fs = std::filesystem;

namespace {

// Changes the bytes A to Z only, whatever the locale, so UTF-8 text keeps its length and its other
// characters.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// `prefix` must be given in lower case, because only `s` is lowered.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower_ascii(s.substr(0, prefix.size())) == prefix;
}

// The result points into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Counts characters, not bytes, so a cut never splits one.
std::string first_chars(std::string_view utf8, std::size_t count) {
  // Each round takes one byte and then the continuation bytes (10xxxxxx) that follow it.
  std::size_t i = 0, n = 0;
  while (i < utf8.size() && n < count) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++i;
    ++n;
  }
  return std::string(utf8.substr(0, i));
}

// The longest start of `utf8` within `limit` bytes that ends between characters.
std::string first_bytes(std::string_view utf8, std::size_t limit) {
  if (utf8.size() <= limit) return std::string(utf8);
  // Index `limit` is in range because the text is longer than that. If the byte there continues a
  // character, the cut moves back to that character's start: "aé" (61 C3 A9) with a limit of 2
  // gives "a".
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  return std::string(utf8.substr(0, n));
}

// Gives "png" for "A.PNG", ready for one_of, whose lists are in lower case and have no dots.
std::string extension_of(const fs::path& p) {
  std::string ext = p.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return lower_ascii(ext);
}

bool one_of(const std::string& ext, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// "." dropped, ".." takes the component before it; never made canonical.
fs::path by_components(const fs::path& p) {
  fs::path out = p.root_path();
  for (const auto& part : p.relative_path()) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to take away, so a surplus ".." is dropped: "/docs" with
      // "../../a.png" gives "/a.png".
      if (out.has_relative_path()) out = out.parent_path();
      continue;
    }
    out /= part;
  }
  return out;
}

// A drive letter means something only where there are drives; elsewhere
// "a:b.png" is a name like any other.
bool absolute_or_drive(std::string_view s, [[maybe_unused]] std::size_t min_length) {
  if (!s.empty() && s[0] == '/') return true;
#ifdef _WIN32
  return s.size() >= min_length && s.size() >= 2 && s[1] == ':';
#else
  return false;
#endif
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F arrive as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      // The two bytes of such a control character become a single "-". Another character that
      // starts with C2, such as C2 A9, falls through and is copied byte by byte.
      if (next >= 0x80 && next <= 0x9F) {
        out += '-';
        ++i;
        continue;
      }
    }
    if (c < 0x20 || c == 0x7F || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      out += '-';
    else
      out += static_cast<char>(c);
  }
  return out;
}

std::string picture_file_name(std::string_view raw) {
  // The folder part has to go before cleaning, which would turn its separators into "-" and keep
  // it in the name: "C:\pics\Cat.PNG" gives "Cat.png".
  const auto cut = raw.find_last_of("/\\");
  std::string name = safe_file_name(cut == std::string_view::npos ? raw : raw.substr(cut + 1));
  std::string_view t = trim(name);
  while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.remove_suffix(1);
  std::string text(t);
  std::string stem = text, ext;
  const auto dot = text.rfind('.');
  // A dot in first place starts the stem and not an extension, so ".png" is stored as ".png.png".
  if (dot != std::string::npos && dot != 0) {
    stem = text.substr(0, dot);
    ext = lower_ascii(text.substr(dot + 1));
  }
  if (trim(stem).empty()) stem = "picture";
  static constexpr std::array<std::string_view, 22> devices = {
      "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
      "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  // Windows reserves these device names even with an extension, so "con.png" becomes
  // "con-picture.png". "console.png" is unaffected because the whole stem is compared.
  if (std::find(devices.begin(), devices.end(), lower_ascii(stem)) != devices.end()) stem += "-picture";
  // Eighty characters can still take 320 bytes, so the limit in bytes below is needed as well.
  stem = first_chars(stem, 80);
  if (ext.empty()) ext = "png";
  // A name holds at most 255 bytes, the clash number ("-10000") included;
  // the extension leaves room for a stem of at least one character.
  constexpr std::size_t kNameBytes = 255, kNumberBytes = 6, kLongestCharacter = 4;
  // The extension is cut first, to at most 255 - 6 - 1 - 4 = 244 bytes, and the stem gets what
  // remains. With "png" that is 245 bytes, or 61 characters of four bytes each.
  ext = first_bytes(ext, kNameBytes - kNumberBytes - 1 - kLongestCharacter);
  stem = first_bytes(stem, kNameBytes - kNumberBytes - 1 - ext.size());
  return stem + "." + ext;
}

// "/docs/notes.md" gives "/docs/notes.assets". "notes.txt" beside it shares that folder, and the
// numbering in save_picture keeps their pictures apart.
fs::path pictures_folder(const fs::path& document) {
  std::string stem = document.stem().string();
  if (!document.has_extension() || stem.empty()) stem = document.filename().string();
  if (stem.empty()) stem = "document";
  return document.parent_path() / (stem + ".assets");
}

std::string escape_link(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A name that is not UTF-8 (a folder named after such a document) keeps
    // the document's text valid: its bad bytes are written as %XX.
    if (static_cast<unsigned char>(c) >= 0x80) {
      if (const int n = utf8_sequence_length(text, i); n > 0) {
        out.append(text.substr(i, static_cast<std::size_t>(n)));
        // The loop's own ++i takes the last byte of the character.
        i += static_cast<std::size_t>(n) - 1;
      } else {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const auto b = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
      continue;
    }
    switch (c) {
      case ' ':
        out += "%20";
        break;
      case '#':
        out += "%23";
        break;
      // Escaping "%" itself lets a name that holds "%20" literally come back unchanged from
      // percent_decode.
      case '%':
        out += "%25";
        break;
      // Brackets and parentheses have meaning in Markdown links and could end the link early.
      case '(':
        out += "%28";
        break;
      case ')':
        out += "%29";
        break;
      case '<':
        out += "%3C";
        break;
      case '>':
        out += "%3E";
        break;
      case '?':
        out += "%3F";
        break;
      case '[':
        out += "%5B";
        break;
      case ']':
        out += "%5D";
        break;
      case '\\':
        out += '/';
        break;
      default:
        out += c;
    }
  }
  return out;
}

SavedPicture save_picture(const fs::path& document, std::string_view name, std::string_view bytes) {
  // Tested before the folder is made, so a picture that is too large leaves no empty folder
  // behind.
  if (bytes.size() > kPictureStoreLimit) throw Failure("Pictures up to 40 MB can be added.");
  const fs::path folder = pictures_folder(document);
  if (!fsp::make_folder(folder, false))
    throw Failure("Mirn could not make a folder for pictures beside this document.");
  const std::string file = picture_file_name(name);
  // picture_file_name joins stem and extension with a dot, so one is found here.
  const auto dot = file.rfind('.');
  const std::string stem = file.substr(0, dot), ext = file.substr(dot + 1);
  // The names tried are "cat.png", "cat-2.png" and so on to "cat-9999.png". Creating the file is
  // itself the test for a free name, so a file that appears in the meantime is not overwritten.
  // Only a name clash leads to another try; any other failure ends the save.
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = n == 1 ? file : stem + "-" + std::to_string(n) + "." + ext;
    const fs::path target = folder / candidate;
    switch (fsp::create_exclusive(target, bytes)) {
      case fsp::Create::Ok:
        // Folder and file name are escaped separately, and the "/" between them is added
        // afterwards. The link is relative to the document's folder, so it still holds when both
        // are moved together.
        return {escape_link(folder.filename().string()) + "/" + escape_link(candidate), lossless_path_text(target)};
      case fsp::Create::Exists:
        continue;
      case fsp::Create::Failed:
        throw Failure("The picture could not be saved beside this document.");
    }
  }
  throw Failure("The picture could not be saved beside this document.");
}

std::optional<fs::path> resolve_local_picture(const fs::path& folder, std::string_view reference) {
  std::string_view s = trim(reference);
  while (!s.empty() && s.front() == '<') s.remove_prefix(1);
  while (!s.empty() && s.back() == '>') s.remove_suffix(1);
  // Query and fragment are cut before decoding, so an escaped "#" in a name survives:
  // "a%23b.png#x" gives "a#b.png".
  s = s.substr(0, s.find_first_of("?#"));
  if (s.empty()) return std::nullopt;
  std::string path;
  if (starts_with_ci(s, "file:///")) {
    // The third slash begins the absolute path.
    path = percent_decode(s.substr(7));
  } else {
    if (s.find("://") != std::string_view::npos || starts_with_ci(s, "//") || starts_with_ci(s, "data:") ||
        starts_with_ci(s, "mailto:"))
      return std::nullopt;
    path = percent_decode(s);
  }
  // Decoded to bytes even when they are not UTF-8: the links Mirn writes for
  // such names are made so. Checked after decoding: "%00" would cut the path.
  if (path.empty() || has_control_character(path)) return std::nullopt;
  // An absolute path is used as written, while a relative one is joined to the folder and tidied
  // by its components.
  fs::path p = absolute_or_drive(path, 2) ? fs::path(path) : by_components(folder / path);
  // Nothing is opened here, so a returned path may not exist; read_picture_file reports that.
  // "ico" is accepted because that function accepts icon bytes too.
  if (!one_of(extension_of(p), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "avif", "svg", "ico"})) return std::nullopt;
  return p;
}

namespace {

// `with_icons`: the live preview also shows .ico files.
bool looks_like_picture(std::string_view b, bool with_icons) {
  auto at = [&](std::size_t off, std::string_view sig) {
    // The length test makes a file too short for a signature a plain mismatch.
    return b.size() >= off + sig.size() && b.substr(off, sig.size()) == sig;
  };
  if (at(0, "\x89PNG") || at(0, "\xFF\xD8\xFF") || at(0, "GIF8") || at(0, "BM")) return true;
  // The explicit length is needed because the signature starts with a NUL, where a plain literal
  // would end.
  if (with_icons && at(0, std::string_view("\0\0\1\0", 4))) return true;
  // Other formats use the RIFF container too, so the tag after the four size bytes must match as
  // well.
  if (b.size() > 12 && at(0, "RIFF") && at(8, "WEBP")) return true;
  if (b.size() > 12 && at(4, "ftypavif")) return true;
  // Invalid sequences would become U+FFFD, which is not white space and not "<", so they can only fail the test.
  std::string head = lower_ascii(b.substr(0, std::min<std::size_t>(512, b.size())));
  // SVG has no fixed signature, so its opening tag is looked for. After an XML declaration, "<svg"
  // must appear within the first 512 bytes of the file.
  std::string_view t = head;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r' ||
                        t.front() == '\f' || t.front() == '\v'))
    t.remove_prefix(1);
  return t.starts_with("<svg") || (t.starts_with("<?xml") && t.find("<svg") != std::string_view::npos);
}

}  // namespace

std::string read_picture_file(const fs::path& path) {
  std::string bytes;
  // Kind and size come from the descriptor that is read: a FIFO swapped in
  // after a look at the path is never waited on.
  switch (fsp::read_whole(path, bytes, kPictureStoreLimit)) {
    case fsp::Read::Ok:
      // Served by its bytes, not its name alone.
      if (!looks_like_picture(bytes, true)) throw Failure("Picture not shown.");
      return bytes;
    case fsp::Read::Missing:
    case fsp::Read::Unavailable:
      throw Failure("Picture not found.");
    case fsp::Read::Folder:
    case fsp::Read::NotFile:
    case fsp::Read::TooLarge:
      throw Failure("Picture not shown.");
    case fsp::Read::Failed:
      break;
  }
  throw Failure("Picture not readable.");
}

// The reference is taken literally, without percent-decoding or cutting at "?" or "#", unlike in
// resolve_local_picture.
std::string read_picture(const std::optional<fs::path>& folder, std::string_view reference) {
  std::string_view s = trim(reference);
  if (has_control_character(s)) throw Failure("That is not a picture.");
  // The third slash begins the absolute path.
  if (s.starts_with("file:///")) s.remove_prefix(7);
  if (s.find("://") != std::string_view::npos || s.starts_with("//") || s.starts_with("\\\\"))
    throw Failure("Only pictures on this computer are shown.");
  const std::string text(s);
  fs::path p;
  if (absolute_or_drive(text, 3)) {
    p = text;
  } else {
    // Only relative references need the folder; an absolute path also works in a document that has
    // no file yet.
    if (!folder) throw Failure("Save the document to show pictures next to it.");
    p = *folder / text;
  }
  if (!one_of(extension_of(p), {"png", "jpg", "jpeg", "gif", "webp", "bmp", "avif", "svg"}))
    throw Failure("That is not a picture.");
  std::string bytes;
  // This limit is 25 MiB against 40 MiB for storing, so a picture of 30 MiB can be added and yet
  // be refused here.
  switch (fsp::read_whole(p, bytes, kPictureShowLimit)) {
    case fsp::Read::Ok:
      break;
    case fsp::Read::Missing:
    case fsp::Read::Unavailable:
      throw Failure("This picture could not be found.");
    case fsp::Read::Folder:
    case fsp::Read::NotFile:
    case fsp::Read::TooLarge:
      throw Failure("This picture is too large to show.");
    case fsp::Read::Failed:
      throw Failure("This picture could not be read.");
  }
  // The extension is only a claim: a text file named "a.png" gets this far and is refused by its
  // bytes. Icon bytes are refused too, in line with the list above.
  if (!looks_like_picture(bytes, false)) throw Failure("That is not a picture.");
  return bytes;
}

}  // namespace mirn
