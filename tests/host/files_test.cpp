// Identity of paths, the encoding check, reading documents and the host's
// own data folder, against real files in temporary folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "files/data_folder.h"
#include "files/documents.h"
#include "files/drafts.h"
#include "files/fs_primitives.h"
#include "files/identity.h"
#include "files_support.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using namespace mirn::testing_files;

// The three bytes are U+FFFD in UTF-8. Keeping them in their own string lets the tables below join
// one copy per replaced byte, and ends the last hex escape before the text that follows, which a
// single literal would not do if that text began with a hex digit.
const std::string kFFFD = "\xEF\xBF\xBD";

// ---------- resolve_path ----------

TEST(ResolvePath, JoinsResolvesAndNormalises) {
  TempDir dir;
  const fs::path base = dir.path();
  fs::create_directories(base / "a");
  write_file(base / "a/b.md", "x");
  // This link has an absolute target, while alias.md below has a relative one that the system
  // reads from the link's own folder. The cases go through both kinds and expect the same a/b.md.
  fs::create_directory_symlink(base / "a", base / "link");
  fs::create_symlink("a/b.md", base / "alias.md");
  const std::string b = base.string();
  // The textual parent is the right answer for "../" only because TempDir hands out a canonical
  // path. With a link inside the base path, the expected strings would differ from what resolving
  // yields.
  const std::string up = base.parent_path().string();

  // The wanted values follow two rules. A path that exists comes back with its links resolved, so
  // link/b.md becomes a/b.md. A missing one is cleaned as text alone, so link/new.md keeps "link"
  // and gone/../new.md works although "gone" was never there.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"a/b.md", b + "/a/b.md"},
      {"./a/./b.md", b + "/a/b.md"},
      {"a/../a/b.md", b + "/a/b.md"},
      {"link/b.md", b + "/a/b.md"},  // links resolved when the file exists
      {"alias.md", b + "/a/b.md"},
      {b + "/link/b.md", b + "/a/b.md"},  // absolute: the base is not used
      {"new.md", b + "/new.md"},          // missing: normalised only
      {"a/./new.md", b + "/a/new.md"},
      {"gone/../new.md", b + "/new.md"},  // ".." removes the previous component
      {"x/y/../../z/new.md", b + "/z/new.md"},
      {"../mirn-no-such-file.md", up + "/mirn-no-such-file.md"},
      {"link/new.md", b + "/link/new.md"},                           // a missing file keeps its spelling
      {"a/new.md/", b + "/a/new.md"},                                // a trailing separator is dropped
      {"/../../mirn-no-such-root-file", "/mirn-no-such-root-file"},  // nothing above the root
      {"/mirn-no-such/../..", "/"},
      {"/mirn-no-such/./a//b/", "/mirn-no-such/a/b"},
  };
  // Comparing the native text is stricter than comparing path objects: fs::path treats /a//b and
  // /a/b as equal, so a doubled separator in the result would go unnoticed.
  for (const auto& c : cases) EXPECT_EQ(resolve_path(c.in, base).native(), c.want) << c.in;
}

// ---------- same_file and path_key ----------

// FNV-1a 64 written independently of the code under test.
std::string fnv1a64(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  // The 1a variant mixes the byte in before it multiplies; swapping the two steps gives plain
  // FNV-1 and other keys. The multiplication is meant to wrap modulo 2^64, which unsigned
  // arithmetic guarantees.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Without the cast to an unsigned byte, a platform with signed char would extend E9 to
    // FFFFFFFFFFFFFFE9 and flip the upper 56 bits as well.
    h = h ^ static_cast<std::uint8_t>(text[i]);
    h = h * 1099511628211ull;
  }
  // Sixteen digits and the terminating NUL. The zero padding in the format keeps the length fixed
  // for small hashes.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
  return buf;
}

TEST(PathKey, ReferenceHashIsRight) {
  // Published FNV-1a 64 test vectors, to trust the helper above.
  EXPECT_EQ(fnv1a64(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a64("a"), "af63dc4c8601ec8c");
  EXPECT_EQ(fnv1a64("foobar"), "85944171f73967e8");
}

TEST(PathKey, IsFnv1aOfThePathTextInSixteenLowerHexDigits) {
  const std::string inputs[] = {
      "/",
      "/home/writer/notes.md",
      "/home/writer/Notes.md",
      "/home/writer/Caf\xC3\xA9 \xF0\x9F\x93\x84.md",
      "relative/a.md",
      "/tmp/a b/c.md",
  };
  const std::regex hex16("^[0-9a-f]{16}$");
  for (const auto& in : inputs) {
    const std::string key = path_key(in);
    EXPECT_TRUE(std::regex_match(key, hex16)) << key;
    EXPECT_EQ(key, fnv1a64(in)) << in;
  }
  // Invalid bytes are hashed in their lossless form, so two names never share a key.
  EXPECT_EQ(path_key("/x/caf\xE9.md"), fnv1a64("/x/caf\xEF\x9F\xA9.md"));
  // The first name holds the lone byte E9, the second a real U+FFFD. If the key were made from the
  // display form, in which E9 is replaced by U+FFFD, both names would give the same text and share
  // a key.
  EXPECT_NE(path_key("/x/caf\xE9.md"), path_key("/x/caf\xEF\xBF\xBD.md"));
}

TEST(PathKey, KeepsLeadingZeros) {
  // Find a path whose hash starts with a zero digit, so padding is exercised.
  std::string name;
  // About one hash in sixteen starts with a zero digit, so the search normally ends after a few
  // names. The bound just keeps the loop finite, and the assertion after it stops the test if
  // nothing was found.
  for (int i = 0; i < 100000; ++i) {
    std::string candidate = "/docs/n" + std::to_string(i) + ".md";
    if (fnv1a64(candidate)[0] == '0') {
      name = candidate;
      break;
    }
  }
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(path_key(name), fnv1a64(name));
  EXPECT_EQ(path_key(name).size(), 16u);
}

TEST(SameFile, ComparesTheTextCaseSensitively) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"/d/A.md", "/d/a.md", false},
      {"/d/a.md", "/d/a.md", true},
      {"/d/a.md", "/d/a.md ", false},
      {"/d/caf\xC3\xA9.md", "/d/cafe\xCC\x81.md", false},  // composed and decomposed differ
      // Names are bytes: no two different names are one file, whatever they show as.
      {"/d/caf\xE9.md", "/d/caf\xEF\xBF\xBD.md", false},
      {"/d/caf\xE9.md", "/d/caf\xE8.md", false},
      {"/d/caf\xE9.md", "/d/caf\xE9.md", true},
  };
  // Both functions are held to the same answer: names that are the same file must share a key, and
  // names that differ must not. Changing how one of them treats bytes, case or Unicode forms
  // without the other breaks a row here.
  for (const auto& c : cases) {
    EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(path_key(c.a) == path_key(c.b), c.same) << c.a << " | " << c.b;
  }
}

TEST(SameFile, DifferentSpellingsMatchOnceResolved) {
  TempDir dir;
  fs::create_directories(dir / "a");
  write_file(dir / "a/doc.md", "x");
  fs::create_directory_symlink(dir / "a", dir / "l");
  const fs::path one = resolve_path("a/doc.md", dir.path());
  // Both readings of this spelling end at the same file. As text, "l/.." cancels out and leaves
  // l/doc.md; through the links, l leads to a, ".." back to the folder and l to a again.
  const fs::path two = resolve_path("./l/../l/doc.md", dir.path());
  EXPECT_TRUE(same_file(one, two));
  EXPECT_EQ(path_key(one), path_key(two));
  // On a case-sensitive file system a/Doc.md does not exist, so resolving only normalises it and
  // the capital D stays in the text that is compared.
  EXPECT_FALSE(same_file(resolve_path("a/Doc.md", dir.path()), one));
}

// ---------- display_name and path_text ----------

TEST(DisplayName, FileNameOrWholePath) {
  // A path that ends in a separator, like the root itself, has an empty last component. Those rows
  // expect the whole path back, so the name shown is not blank.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/home/w/Notes.md", "Notes.md"},
      {"Notes.md", "Notes.md"},
      {"/", "/"},
      {"/home/w/", "/home/w/"},
      {"/home/w/caf\xE9.md", "caf" + kFFFD + ".md"},
      {"/home/w/.hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_name(c.in), c.want) << c.in;
}

TEST(PathText, ReplacesEachInvalidByte) {
  // One replacement is wanted per bad byte, not per broken sequence: ED A0 80 gives three marks
  // and F4 90 80 80 gives four. In "\xC3x" the valid x after the broken lead byte has to survive.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"/a/Caf\xC3\xA9.md", "/a/Caf\xC3\xA9.md"},
      {"/a/\xF0\x9F\x93\x84", "/a/\xF0\x9F\x93\x84"},
      {"/a/\xE9", "/a/" + kFFFD},
      {"/a/\xC3", "/a/" + kFFFD},  // cut short at the end
      {"/a/\xC3x", "/a/" + kFFFD + "x"},
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // surrogate
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
      {"\xFF\xFE", kFFFD + kFFFD},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path_text(c.in), c.want) << c.in;
}

// ---------- lossless text ----------

TEST(LosslessText, ValidUtf8TravelsAsItIsAndAnyBytesComeBack) {
  const std::string esc_E9 = "\xEF\x9F\xA9";  // U+F7E9 stands for the byte E9
  // A byte XX that is not part of valid UTF-8 travels as the character U+F700 + XX: 80 becomes
  // U+F780, written EF 9E 80, and FF becomes U+F7FF, written EF 9F BF. A name that really contains
  // EF 9F A9 has each of those bytes escaped; passed through unchanged, it would come back as the
  // single byte E9.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"/home/w/notes.md", "/home/w/notes.md"},
      {"/a/Caf\xC3\xA9 \xF0\x9F\x93\x84.md", "/a/Caf\xC3\xA9 \xF0\x9F\x93\x84.md"},
      {"/a/caf\xE9.md", "/a/caf" + esc_E9 + ".md"},
      {"\x80\xFF", "\xEF\x9E\x80\xEF\x9F\xBF"},
      {"\xC3", "\xEF\x9F\x83"},                                  // cut short
      {"\xED\xA0\x80", "\xEF\x9F\xAD\xEF\x9E\xA0\xEF\x9E\x80"},  // a surrogate is no character
      // A name that holds one of the standing-in characters itself: its bytes are escaped too.
      {"\xEF\x9F\xA9", "\xEF\x9F\xAF\xEF\x9E\x9F\xEF\x9E\xA9"},
      {"\xEF\x9E\x7F", "\xEF\x9F\xAF\xEF\x9E\x9E\x7F"},  // not a character: EF and 9E escaped, 7F kept
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                  // U+FFFD is an ordinary character
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossless_text(c.bytes), c.text) << c.bytes;
    // Reading the text back must restore the exact bytes, since a changed byte would name a
    // different file.
    EXPECT_EQ(bytes_from_lossless_text(c.text), c.bytes) << c.bytes;
  }
  EXPECT_EQ(path_from_lossless_text(lossless_path_text("/a/caf\xE9.md")).native(), "/a/caf\xE9.md");

  // Random bytes: always valid UTF-8 that JSON can carry, always back exactly,
  // and never two byte strings with one text.
  std::mt19937 rng(7);
  std::set<std::string> inputs, texts;
  for (int i = 0; i < 20000; ++i) {
    std::string bytes(rng() % 12, '\0');
    // A third of the bytes are EF and a third are continuation bytes 80 to BF, so sequences close
    // to the escape characters turn up often. Evenly spread bytes would seldom form them. The
    // fixed seed makes a failure repeatable.
    for (auto& b : bytes) {
      const auto r = rng();
      b = static_cast<char>(r % 3 == 0 ? 0xEF : r % 3 == 1 ? 0x80 + (r >> 8) % 0x40 : r >> 8);
    }
    const std::string text = lossless_text(bytes);
    ASSERT_TRUE(is_valid_utf8(text)) << ::testing::PrintToString(bytes);
    ASSERT_EQ(bytes_from_lossless_text(text), bytes);
    // The JSON library throws from dump() when a string is not valid UTF-8, so this line shows
    // that the text can be stored as it is.
    EXPECT_NO_THROW((void)nlohmann::json(text).dump());
    // Short strings repeat among 20000 rounds, and a repeat rightly gives the same text again.
    // Only a byte string seen for the first time must therefore bring a new text.
    if (inputs.insert(bytes).second) {
      EXPECT_TRUE(texts.insert(text).second) << ::testing::PrintToString(bytes);
    }
  }
}

// ---------- check_encoding ----------

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  // The list holds int so that values above 7F and computed ones such as 0xC2 + pick(30) can be
  // written without a cast at each place. Each value is cut to one byte here.
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// The tests compare these three sentences in full. They carry no file name, so read_document is
// expected to give them unchanged for latin1.md, odd16.md and broken16.md.
const char* kNotUnicode = "This file is not UTF-8 or UTF-16. It has not been changed.";
const char* kIncomplete = "This UTF-16 file is incomplete. It has not been changed.";
const char* kDamaged = "This UTF-16 file has damaged characters. It has not been changed.";

// "utf8", "be", "le" or the refusal sentence.
std::string verdict(const std::string& in) {
  // Turning both an encoding and a refusal into text lets one table hold accepted and refused
  // inputs. Only Failure is caught; any other exception leaves the function and fails the test.
  try {
    switch (check_encoding(in)) {
      case Encoding::Utf8:
        return "utf8";
      case Encoding::Utf16BE:
        return "be";
      case Encoding::Utf16LE:
        return "le";
    }
    return "unknown";
  } catch (const Failure& f) {
    return f.what();
  }
}

TEST(CheckEncoding, Cases) {
  // The rows fix the order of the decisions: a two-byte mark selects UTF-16, then the length is
  // judged, then the surrogates; without such a mark the bytes must be strict UTF-8. Many rows sit
  // in pairs on a boundary: E0 9F BF would be U+07FF in three bytes and is refused, while E0 A0 80
  // is U+0800 and passes.
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"", "utf8"},
      {"plain", "utf8"},
      {bytes({0xEF, 0xBB, 0xBF, 'x'}), "utf8"},  // UTF-8 mark
      {bytes({0xEF, 0xBB, 0xBF}), "utf8"},
      {bytes({0xFE, 0xFF}), "be"},  // just the mark: empty text
      {bytes({0xFF, 0xFE}), "le"},
      {bytes({0xFE, 0xFF, 0x00, 0x41}), "be"},
      {bytes({0xFF, 0xFE, 0x41, 0x00}), "le"},
      {bytes({0xFE, 0xFF, 0xD8, 0x00, 0xDC, 0x00}), "be"},
      {bytes({0xFF, 0xFE, 0x00, 0xD8, 0x00, 0xDC}), "le"},
      {bytes({0xFE, 0xFF, 0xDB, 0xFF, 0xDF, 0xFF}), "be"},
      {bytes({0xFE, 0xFF, 0xD7, 0xFF, 0xE0, 0x00}), "be"},  // just outside the surrogates
      {bytes({0xFE, 0xFF, 0xDC, 0x00}), kDamaged},          // low alone
      {bytes({0xFE, 0xFF, 0xD8, 0x00}), kDamaged},          // high at the end
      {bytes({0xFE, 0xFF, 0xD8, 0x00, 0x00, 0x41}), kDamaged},
      {bytes({0xFE, 0xFF, 0xD8, 0x00, 0xD8, 0x00}), kDamaged},
      {bytes({0xFF, 0xFE, 0x00, 0xDC}), kDamaged},
      {bytes({0xFF, 0xFE, 0x00, 0xD8}), kDamaged},
      {bytes({0xFE, 0xFF, 0x00}), kIncomplete},
      {bytes({0xFF, 0xFE, 0x41}), kIncomplete},
      {bytes({0xFF, 0xFE, 0x00, 0xD8, 0x00}), kIncomplete},  // odd length wins
      {bytes({0xFF}), kNotUnicode},                          // one byte is no mark
      {bytes({0xFE}), kNotUnicode},
      {bytes({0xE9}), kNotUnicode},  // Windows-1252 "é"
      {"caf" + bytes({0xE9}), kNotUnicode},
      {bytes({0xC3, 0xA9}), "utf8"},
      {bytes({0xC0, 0x80}), kNotUnicode},  // overlong NUL
      {bytes({0xC1, 0xBF}), kNotUnicode},
      {bytes({0xC2, 0x80}), "utf8"},
      {bytes({0xE0, 0x80, 0x80}), kNotUnicode},
      {bytes({0xE0, 0x9F, 0xBF}), kNotUnicode},
      {bytes({0xE0, 0xA0, 0x80}), "utf8"},
      {bytes({0xED, 0x9F, 0xBF}), "utf8"},
      {bytes({0xED, 0xA0, 0x80}), kNotUnicode},  // surrogate
      {bytes({0xED, 0xBF, 0xBF}), kNotUnicode},
      {bytes({0xEE, 0x80, 0x80}), "utf8"},
      {bytes({0xEF, 0xBF, 0xBF}), "utf8"},
      {bytes({0xF0, 0x8F, 0xBF, 0xBF}), kNotUnicode},
      {bytes({0xF0, 0x90, 0x80, 0x80}), "utf8"},
      {bytes({0xF4, 0x8F, 0xBF, 0xBF}), "utf8"},
      {bytes({0xF4, 0x90, 0x80, 0x80}), kNotUnicode},  // past U+10FFFF
      {bytes({0xF5, 0x80, 0x80, 0x80}), kNotUnicode},
      {bytes({0x80}), kNotUnicode},  // stray continuation
      {bytes({0xC3}), kNotUnicode},  // cut short
      {bytes({0xE2, 0x82}), kNotUnicode},
      {bytes({0xF0, 0x9F, 0x93}), kNotUnicode},
      {bytes({0xE2, 0x82, 0x41}), kNotUnicode},
      {bytes({0xC3, 0xC3, 0xA9}), kNotUnicode},
      {std::string(1, '\0'), "utf8"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Refused input is often unprintable, so the message lists byte values in decimal. Going
    // through unsigned char shows FF as 255 and not as a negative number.
    for (unsigned char ch : c.in) shown += std::to_string(ch) + " ";
    EXPECT_EQ(verdict(c.in), c.want) << shown;
  }
}

// The check sees only the bytes it is given, not what follows them in memory.
TEST(CheckEncoding, StopsAtTheEndOfTheView) {
  // In these rows the bytes just past the given length would often complete the text: C3 A9 is a
  // whole character, but with length 1 only C3 may be judged. A check that read on would wrongly
  // accept it.
  struct Case {
    std::string buffer;
    std::size_t length;
    std::string want;
  } cases[] = {
      {bytes({0xC3, 0xA9}), 1, kNotUnicode},
      {"ab" + bytes({0xE2, 0x82, 0xAC}), 4, kNotUnicode},
      {bytes({0xF0, 0x9F, 0x93, 0x84}), 3, kNotUnicode},
      {bytes({0xFF, 0xFE, 0x41, 0x00}), 1, kNotUnicode},  // half a mark is no mark
      {bytes({0xFE, 0xFF, 0x00, 0x41}), 3, kIncomplete},
      {bytes({0xFE, 0xFF, 0xD8, 0x3D, 0xDC, 0xC4}), 4, kDamaged},
      {std::string(70, 'a') + bytes({0xE2, 0x82, 0xAC}), 72, kNotUnicode},  // the wide path's tail
      {std::string(126, 'a') + bytes({0xE2, 0x82, 0xAC}), 128, kNotUnicode},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      // The view is cut, not the string. substr on the string would copy, and the bytes beyond the
      // length would no longer lie behind the view, so reading too far would go unseen.
      const Encoding e = check_encoding(std::string_view(c.buffer).substr(0, c.length));
      got = e == Encoding::Utf8 ? "utf8" : e == Encoding::Utf16BE ? "be" : "le";
    } catch (const Failure& f) {
      got = f.what();
    }
    EXPECT_EQ(got, c.want) << c.length;
  }
}

// Every position relative to the word-at-a-time ASCII skip and the blocks
// and padded tail of the wide path.
TEST(CheckEncoding, Utf8AtEveryOffset) {
  // Each piece is invalid wherever it lands. The cut-short ones, C3 and F0 9F 93, are followed
  // either by the letter a or by the end of the text, and neither can complete them.
  const std::string bad[] = {bytes({0xFF}), bytes({0x80}), bytes({0xC3}), bytes({0xED, 0xA0, 0x80}),
                             bytes({0xF0, 0x9F, 0x93})};
  const std::string good[] = {bytes({0xC3, 0xA9}), bytes({0xE2, 0x82, 0xAC}), bytes({0xF0, 0x9F, 0x93, 0x84})};
  // Both bounds are inclusive, so the piece is also tried in an empty text and after the last
  // letter. Lengths up to 140 go past two stretches of 64 bytes, with the piece crossing each
  // boundary at different points.
  for (std::size_t len = 0; len <= 140; ++len) {
    for (std::size_t at = 0; at <= len; ++at) {
      for (const auto& b : bad) {
        std::string s(len, 'a');
        s.insert(at, b);
        EXPECT_EQ(verdict(s), kNotUnicode) << "len " << len << " at " << at;
      }
      for (const auto& g : good) {
        std::string s(len, 'a');
        s.insert(at, g);
        EXPECT_EQ(verdict(s), "utf8") << "len " << len << " at " << at;
      }
    }
  }
}

// A lone or paired surrogate at every unit position, in both byte orders.
TEST(CheckEncoding, Utf16AtEveryOffset) {
  for (bool big : {true, false}) {
    // Writes one 16-bit unit in the byte order under test: D83D becomes D8 3D when big is true and
    // 3D D8 when it is false.
    auto unit = [big](unsigned u) {
      std::string s(2, '\0');
      s[big ? 0 : 1] = static_cast<char>(u >> 8);
      s[big ? 1 : 0] = static_cast<char>(u & 0xFF);
      return s;
    };
    const std::string mark = big ? bytes({0xFE, 0xFF}) : bytes({0xFF, 0xFE});
    const std::string ok = big ? "be" : "le";
    for (std::size_t units = 0; units <= 40; ++units) {
      for (std::size_t at = 0; at <= units; ++at) {
        auto text_with = [&](const std::string& piece) {
          std::string s = mark;
          for (std::size_t i = 0; i < units; ++i) {
            if (i == at) s += piece;
            // The filler runs from 4E00 to 4E27 at most, well away from the surrogates, so the
            // inserted piece alone decides the verdict.
            s += unit(0x4E00 + static_cast<unsigned>(i));  // CJK, high byte 0x4E
          }
          // The loop stops before index `units`, so a piece meant for the very end is added here.
          // This is the case where a high surrogate is the last unit.
          if (at == units) s += piece;
          return s;
        };
        // D83D DCC4 is the pair for U+1F4C4. Each half alone, and the two in reverse order, must
        // be refused. D7FF and E000 are the direct neighbours of the surrogate range and must
        // pass.
        EXPECT_EQ(verdict(text_with(unit(0xD83D) + unit(0xDCC4))), ok) << units << " " << at;
        EXPECT_EQ(verdict(text_with(unit(0xD83D))), kDamaged) << units << " " << at;
        EXPECT_EQ(verdict(text_with(unit(0xDCC4))), kDamaged) << units << " " << at;
        EXPECT_EQ(verdict(text_with(unit(0xDCC4) + unit(0xD83D))), kDamaged) << units << " " << at;
        EXPECT_EQ(verdict(text_with(unit(0xD7FF) + unit(0xE000))), ok) << units << " " << at;
      }
    }
  }
}

// Strict UTF-8 by decoding code points, written apart from the code under test.
bool reference_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<std::uint8_t>(s[i]);
    int len;
    std::uint32_t cp;
    if (c < 0x80) {
      len = 1, cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // This test must come before the loop below, which reads up to len - 1 bytes past i. It also
    // refuses a character cut off by the end of the text.
    if (i + static_cast<std::size_t>(len) > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      const auto t = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
    // decodes to 0 with length 2, below 0x80, and is refused as overlong. ED A0 80 decodes to
    // D800, a surrogate, and F4 90 80 80 to 110000, past the last code point.
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

bool reference_utf16(const std::vector<std::uint16_t>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto u = units[i];
    // A low surrogate met here has no partner, because the branch below steps over the second half
    // of a proper pair. Dropping that extra ++i would make every valid pair fail on this line.
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The end is tested first, so units[i + 1] is read only when it exists.
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

TEST(CheckEncoding, AgreesWithAReferenceDecoderOnRandomText) {
  std::mt19937 rng(20240611);
  // Gives 0 to n - 1, so n must be above zero. Taking the remainder directly, and not a library
  // distribution, keeps the sequence the same on each standard library, because only the
  // generator's output is fixed by the standard.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Pieces that are mostly valid, with the odd wrong byte, so both answers occur.
  auto utf8_piece = [&]() -> std::string {
    // Half of the picks are single printable ASCII characters. Case 1 is valid in itself; cases 2
    // and 3 can hit overlong forms, surrogates or values past the limit, for example E0 with 80 to
    // 9F, or F4 with 90 to BF.
    switch (pick(10)) {
      case 0:
        return std::string(static_cast<std::size_t>(pick(20)), 'a');
      case 1:
        return bytes({0xC2 + pick(30), 0x80 + pick(64)});
      case 2:
        return bytes({0xE0 + pick(16), 0x80 + pick(64), 0x80 + pick(64)});
      case 3:
        return bytes({0xF0 + pick(5), 0x80 + pick(64), 0x80 + pick(64), 0x80 + pick(64)});
      case 4:
        return bytes({pick(256)});
      case 5:
        return bytes({0xE0 + pick(16), 0x80 + pick(64)});  // maybe cut short
      default:
        return std::string(1, static_cast<char>(0x20 + pick(95)));
    }
  };
  int valid = 0, invalid = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int pieces = 1 + pick(round % 2 ? 12 : 80);  // short texts and ones past 64 bytes
    for (int k = 0; k < pieces; ++k) s += utf8_piece();
    // Two random bytes can form a UTF-16 mark at the start. The verdict would then follow the
    // UTF-16 rules, which reference_utf8 knows nothing of, so such rounds are left out.
    if (s.size() >= 2 && ((s[0] == '\xFE' && s[1] == '\xFF') || (s[0] == '\xFF' && s[1] == '\xFE'))) continue;
    const bool want = reference_utf8(s);
    (want ? valid : invalid)++;
    ASSERT_EQ(verdict(s), want ? "utf8" : kNotUnicode) << "round " << round;
  }
  // Agreement means little if the generator yields only one kind of text. These counts fail the
  // test when a change to the pieces makes valid or invalid input rare.
  EXPECT_GT(valid, 1000);
  EXPECT_GT(invalid, 1000);

  // Long valid text with one byte changed anywhere.
  std::string text;
  while (text.size() < 4000) {
    std::string piece = utf8_piece();
    // Pieces that are valid by themselves stay valid when joined, so the long text needs no
    // further filtering.
    if (reference_utf8(piece)) text += piece;
  }
  ASSERT_EQ(verdict(text), "utf8");
  for (int round = 0; round < 4000; ++round) {
    std::string s = text;
    // The new byte may equal the old one or turn one ASCII letter into another, so the reference
    // is asked instead of expecting a refusal. A UTF-16 mark cannot appear: valid UTF-8 contains
    // neither FE nor FF, and a single change supplies only one of the two.
    s[static_cast<std::size_t>(pick(static_cast<int>(s.size())))] = static_cast<char>(pick(256));
    ASSERT_EQ(verdict(s), reference_utf8(s) ? "utf8" : kNotUnicode) << "round " << round;
  }

  int good16 = 0, bad16 = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool big = pick(2) == 0;
    std::vector<std::uint16_t> units;
    const int n = pick(24);
    for (int k = 0; k < n; ++k) {
      // Cases 0 and 1 add lone halves, case 2 a proper pair. A lone high half may still be
      // followed by a low one from the next pick and become valid, which is why the verdict comes
      // from reference_utf16 and not from the case chosen.
      switch (pick(8)) {
        case 0:
          units.push_back(static_cast<std::uint16_t>(0xD800 + pick(0x400)));
          break;
        case 1:
          units.push_back(static_cast<std::uint16_t>(0xDC00 + pick(0x400)));
          break;
        case 2:
          units.push_back(static_cast<std::uint16_t>(0xD800 + pick(0x400)));
          units.push_back(static_cast<std::uint16_t>(0xDC00 + pick(0x400)));
          break;
        default:
          // The remainder folds the range into 0 to D7FF, below the surrogates: E000, for
          // instance, becomes 0800.
          units.push_back(static_cast<std::uint16_t>(pick(0x10000) % 0xD800));
      }
    }
    std::string s = big ? bytes({0xFE, 0xFF}) : bytes({0xFF, 0xFE});
    for (auto u : units) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      s += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    const bool want = reference_utf16(units);
    (want ? good16 : bad16)++;
    ASSERT_EQ(verdict(s), want ? (big ? "be" : "le") : kDamaged) << "round " << round;
  }
  EXPECT_GT(good16, 1000);
  EXPECT_GT(bad16, 1000);
}

// ---------- read_document ----------

off_t fsp_size(const fs::path& p) {
  // stat follows links, and a failure gives -1, so a file that cannot be examined is not mistaken
  // for one that reports size 0.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_size : -1;
}

struct ReadDocumentTest : ::testing::Test {
  TempDir dir;
};

TEST_F(ReadDocumentTest, GivesBackTheExactBytes) {
  const std::string samples[] = {
      "",
      "# Title\r\nline\n",
      bytes({0xEF, 0xBB, 0xBF}) + "mark",
      bytes({0xFF, 0xFE, 'h', 0, 'i', 0, 0x3D, 0xD8, 0x04, 0xDE}),
      bytes({0xFE, 0xFF}),
      std::string("nul\0inside", 10),
  };
  // Nothing may be converted on the way: the UTF-8 mark, CR LF line ends, UTF-16 bytes and an
  // embedded NUL must all come back. The last sample is built with an explicit length, as the NUL
  // would otherwise end it after three characters.
  for (const auto& s : samples) {
    write_file(dir / "doc.md", s);
    EXPECT_EQ(read_document(dir / "doc.md"), s);
  }
}

TEST_F(ReadDocumentTest, RefusalsNameTheFile) {
  fs::create_directory(dir / "Folder.md");
  fs::create_symlink("loop.md", dir / "loop.md");  // points at itself: ELOOP
  write_file(dir / "plain.txt", "x");
  write_file(dir / "latin1.md", "caf" + bytes({0xE9}));
  write_file(dir / "odd16.md", bytes({0xFF, 0xFE, 0x41}));
  write_file(dir / "broken16.md", bytes({0xFE, 0xFF, 0xDC, 0x00}));
  // A socket has metadata but cannot be opened for reading.
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock.md").string();
  // strcpy below has no bound of its own, so the path and its NUL must fit in sun_path. A long
  // TMPDIR stops the test here.
  ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock_path.c_str());
  // Binding is what creates sock.md in the folder. The descriptor stays open until the cases have
  // run.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string long_name(300, 'n');  // longer than a name may be

  // The rows separate kinds of failure. A parent that is missing or is a regular file counts as
  // "not found", whereas a link loop or an overlong name is "could not be opened". The root has no
  // file name, so its sentence shows the whole path.
  struct Case {
    fs::path path;
    std::string want;
  } cases[] = {
      {dir / "missing.md", "missing.md could not be found."},
      {dir / "plain.txt/below.md", "below.md could not be found."},
      {dir / "nowhere/doc.md", "doc.md could not be found."},
      {dir / "Folder.md", "Folder.md is a folder, not a document."},
      {"/", "/ is a folder, not a document."},
      {dir / "loop.md", "loop.md could not be opened."},
      {dir / long_name, long_name + " could not be opened."},
      {dir / "sock.md", "sock.md could not be read."},
      {dir / "latin1.md", kNotUnicode},
      {dir / "odd16.md", kIncomplete},
      {dir / "broken16.md", kDamaged},
      {dir / ("caf" + bytes({0xE9}) + ".md"), "caf" + kFFFD + ".md could not be found."},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { read_document(c.path); }), c.want) << c.path;
  ::close(sock);
}

// Files under /proc report a size of 0 yet have content.
TEST_F(ReadDocumentTest, FileThatReportsNoSize) {
  // The test has a point only while this file reports size 0. A reader that took the size as the
  // number of bytes to fetch would return an empty text.
  ASSERT_EQ(fsp_size("/proc/sys/kernel/osrelease"), 0);
  const std::string got = read_document("/proc/sys/kernel/osrelease");
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(got, read_file("/proc/sys/kernel/osrelease"));
}

TEST_F(ReadDocumentTest, SixtyFourMebibytesIsTheLimit) {
  const fs::path p = dir / "big.md";
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDocumentBytes)), 0);  // sparse: NUL bytes
  std::string got = read_document(p);
  EXPECT_EQ(got.size(), kMaxDocumentBytes);
  EXPECT_EQ(got.find_first_not_of('\0'), std::string::npos);
  got = {};

  // One byte over the limit is refused, while exactly the limit was accepted above. The descriptor
  // is kept open so the same file can be resized in place.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDocumentBytes + 1)), 0);
  EXPECT_EQ(failure_of([&] { read_document(p); }), "Mirn opens files up to 64 MB.");

  // Refused from the size alone: reading 64 GiB would not end in time.
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 36), 0);
  EXPECT_EQ(failure_of([&] { read_document(p); }), "Mirn opens files up to 64 MB.");
  ::close(fd);
}

// A device with no size that never ends must not be read into memory at all.
TEST_F(ReadDocumentTest, EndlessDeviceIsRefusedWithoutExhaustingMemory) {
  const std::string got = in_child([] {
    // The limit applies to the child alone, so the test process keeps its own. If the device were
    // read into memory, the failed allocation would end in a different text from the expected
    // sentence. The ull suffix matters: 2048 << 20 is 2^31, too large for a 32-bit int.
    rlimit lim{2048ull << 20, 2048ull << 20};  // 2 GiB of address space
    ::setrlimit(RLIMIT_AS, &lim);
    return failure_of([] { read_document("/dev/zero"); });
  });
  EXPECT_EQ(got, "zero could not be read.");
}

// FIFOs and devices are judged from the open descriptor: the open never waits
// for a writer, and nothing is read from them, not even what a writer sent.
TEST_F(ReadDocumentTest, WhatIsNotARegularFileIsRefusedWithoutWaitingOnIt) {
  make_fifo(dir / "pipe.md");
  make_fifo(dir / "fed.md");
  fs::create_directory(dir / "folder.md");
  write_file(dir / "plain.md", "plain");
  // A writer that stays: a read of this FIFO would never see its end.
  const int writer = ::open((dir / "fed.md").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Opening with O_RDWR holds both ends of the FIFO on Linux, so the open needs no partner and the
  // same descriptor can read the bytes back at the end.
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "# sent", 6), 6);

  struct Case {
    fs::path path;
    fsp::Read read;
    fsp::Compare compare;
    std::string sentence;
  } cases[] = {
      {dir / "pipe.md", fsp::Read::NotFile, fsp::Compare::Failed, "pipe.md could not be read."},
      {dir / "fed.md", fsp::Read::NotFile, fsp::Compare::Failed, "fed.md could not be read."},
      {"/dev/null", fsp::Read::NotFile, fsp::Compare::Failed, "null could not be read."},
      {"/dev/zero", fsp::Read::NotFile, fsp::Compare::Failed, "zero could not be read."},
      {dir / "folder.md", fsp::Read::Folder, fsp::Compare::Failed, "folder.md is a folder, not a document."},
      {dir / "plain.md", fsp::Read::Ok, fsp::Compare::Same, "no failure"},
      {dir / "gone.md", fsp::Read::Missing, fsp::Compare::Missing, "gone.md could not be found."},
  };
  // A blocking open of pipe.md would wait for a writer that never comes, so the work runs under a
  // time limit. Expectations failing inside the child would not reach the parent; the child
  // therefore reports each mismatch in its text, and the parent compares that text.
  const std::string got = in_child_within(10, [&] {
    std::string out;
    for (const auto& c : cases) {
      std::string bytes;
      const bool read_ok = fsp::read_whole(c.path, bytes, kMaxDocumentBytes) == c.read;
      const bool compare_ok = fsp::compare_whole(c.path, "plain") == c.compare;
      out += c.path.filename().string() + (read_ok ? "" : " read:wrong") + (compare_ok ? "" : " compare:wrong") + " " +
             failure_of([&] { read_document(c.path); }) + "\n";
    }
    return out;
  });
  std::string want;
  for (const auto& c : cases) want += c.path.filename().string() + " " + c.sentence + "\n";
  EXPECT_EQ(got, want);
  // Nothing was taken from the FIFO.
  char buf[16];
  // All six bytes are still queued, so none of the three functions consumed them. Had they been
  // taken, this non-blocking read would return -1 instead of hanging.
  EXPECT_EQ(::read(writer, buf, sizeof buf), 6);
  ::close(writer);
}

// ---------- data folder ----------

struct DataFolderTest : ::testing::Test {
  // Declaration order matters. The folders are made under the original TMPDIR, before SetUp
  // redirects it, and because members are destroyed in reverse, env restores the variables before
  // the folders are removed.
  TempDir home, xdg, tmp;
  EnvScope env;
  void SetUp() override {
    env.set("HOME", home.path().string());
    env.set("XDG_DATA_HOME", xdg.path().string());
    env.set("TMPDIR", tmp.path().string());
  }
};

TEST_F(DataFolderTest, WhereTheFolderIs) {
  const std::string h = home.path().string(), x = xdg.path().string(), t = tmp.path().string();
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;
  } cases[] = {
      {x, h, x + "/com.vaun.mirn.windows"},
      {"relative/data", h, h + "/.local/share/com.vaun.mirn.windows"},  // must be absolute
      {"", h, h + "/.local/share/com.vaun.mirn.windows"},
      {std::nullopt, h, h + "/.local/share/com.vaun.mirn.windows"},
      {std::nullopt, std::nullopt, t + "/mirn-windows"},
      {"", "", t + "/mirn-windows"},
      {"rel", "also/relative", t + "/mirn-windows"},
      {x, std::nullopt, x + "/com.vaun.mirn.windows"},
  };
  for (const auto& c : cases) {
    // EnvScope keeps only the first value it saw for a name, so changing the same variables for
    // each row still restores the values from before SetUp.
    c.xdg ? env.set("XDG_DATA_HOME", *c.xdg) : env.unset("XDG_DATA_HOME");
    c.home ? env.set("HOME", *c.home) : env.unset("HOME");
    EXPECT_EQ(data_folder().native(), c.want) << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST_F(DataFolderTest, WritesCreatesAndReplacesWithoutLeftovers) {
  const fs::path folder = data_folder();
  // Asking for the folder only works out its path; the first write creates it.
  EXPECT_FALSE(fs::exists(folder));
  write_data_file(folder / "state.json", "first");
  EXPECT_EQ(read_file(folder / "state.json"), "first");
  const auto first_inode = stat_of(folder / "state.json").st_ino;
  write_data_file(folder / "state.json", "second, longer than the first");
  EXPECT_EQ(read_file(folder / "state.json"), "second, longer than the first");
  // With a replacement, the new file exists beside the old one before the rename, so the two
  // cannot share an inode number. Equal numbers would mean the old content was overwritten in
  // place, where an interrupted write could damage it.
  EXPECT_NE(stat_of(folder / "state.json").st_ino, first_inode);  // replaced, not rewritten in place
  write_data_file(folder / "state.json", "");
  EXPECT_EQ(read_file(folder / "state.json"), "");
  write_data_file(folder / "deeper/more/x.json", "x");  // sub-folders are made
  EXPECT_EQ(read_file(folder / "deeper/more/x.json"), "x");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"state.json", "deeper"}));
}

TEST_F(DataFolderTest, TemporaryNameIsDotTmpAndSixLettersOrDigits) {
  const fs::path folder = data_folder();
  // The watch needs an existing folder, so it is made here and not left to the first write.
  fs::create_directories(folder);
  int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(in, 0);
  ASSERT_GE(::inotify_add_watch(in, folder.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  for (int i = 0; i < 5; ++i) write_data_file(folder / "recent.json", "[]");
  alignas(inotify_event) char buf[16384];
  std::vector<std::pair<std::uint32_t, std::string>> events;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    // The events are already queued when the writes return, and the descriptor does not block, so
    // an empty queue gives -1 and ends the loop.
    if (n <= 0) break;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      events.emplace_back(e->mask, e->len ? std::string(e->name) : std::string());
      // Records vary in length: len counts the name with its NUL padding and is 0 without a name.
      // Stepping by the header size alone would land inside the name.
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(in);
  const std::regex pattern(R"(^\.tmp[A-Za-z0-9]{6}$)");
  std::set<std::string> created;
  int moved_in = 0;
  for (const auto& [mask, name] : events) {
    if (mask & IN_CREATE) {
      EXPECT_TRUE(std::regex_match(name, pattern)) << name;
      created.insert(name);
    }
    if (mask & IN_MOVED_FROM) {
      EXPECT_TRUE(created.count(name)) << name;
    }
    if (mask & IN_MOVED_TO) {
      EXPECT_EQ(name, "recent.json");
      ++moved_in;
    }
  }
  // The set holds distinct names, so five entries for five writes show that each write picked a
  // fresh temporary name. Each must also have been moved onto recent.json, which the next count
  // checks.
  EXPECT_EQ(created.size(), 5u);
  EXPECT_EQ(moved_in, 5);
}

TEST_F(DataFolderTest, Refusals) {
  // No folder in the path at all.
  EXPECT_EQ(failure_of([] { write_data_file("recent.json", "[]"); }), "No data folder.");

  // The data folder is a regular file.
  write_file(xdg / "com.vaun.mirn.windows", "in the way");
  EXPECT_EQ(failure_of([] { write_data_file(data_folder() / "recent.json", "[]"); }),
            "Mirn could not create its data folder.");
  EXPECT_EQ(read_file(xdg / "com.vaun.mirn.windows"), "in the way");

  // The target is a folder with something in it: the rename fails.
  fs::remove(xdg / "com.vaun.mirn.windows");
  // A folder under the target's name lets the temporary file be written but not renamed, so the
  // failure comes at the last step. The checks below expect the folder untouched and the temporary
  // file gone.
  fs::create_directories(data_folder() / "recent.json/inside");
  EXPECT_EQ(failure_of([] { write_data_file(data_folder() / "recent.json", "[]"); }),
            "Mirn could not write to its data folder.");
  EXPECT_TRUE(fs::is_directory(data_folder() / "recent.json/inside"));
  EXPECT_EQ(temp_leftovers(data_folder()), std::vector<std::string>{});
}

TEST_F(DataFolderTest, FullDiskLeavesTheOldFileAndNoTemporary) {
  const fs::path target = data_folder() / "recent.json";
  write_data_file(target, "old list");
  // The file-size limit stands in for a full disk. It is set in a child because an ordinary
  // process cannot raise a lowered hard limit again. SIGXFSZ must be ignored first: its default
  // action kills the process, whereas ignored it lets write fail with an error. Of the 100000
  // bytes at most 4096 fit.
  const std::string got = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    return failure_of([&] { write_data_file(target, std::string(100000, 'n')); });
  });
  EXPECT_EQ(got, "Mirn could not write to its data folder.");
  EXPECT_EQ(read_file(target), "old list");
  EXPECT_EQ(temp_leftovers(data_folder()), std::vector<std::string>{});
}

struct FallbackFolderTest : DataFolderTest {
  void SetUp() override {
    // The base version must run first, as it sets the two variables cleared next. TMPDIR keeps
    // pointing at tmp, which is where the fallback folder then appears.
    DataFolderTest::SetUp();
    env.unset("XDG_DATA_HOME");
    env.unset("HOME");
  }
};

TEST_F(FallbackFolderTest, IsMadePrivate) {
  const fs::path folder = data_folder();
  ASSERT_EQ(folder, tmp / "mirn-windows");
  write_data_file(folder / "recent.json", "[]");
  const auto st = stat_of(folder);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask includes the set-id and sticky bits, so the mode must be exactly 0700 and not merely
  // closed to others.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(read_file(folder / "recent.json"), "[]");
}

TEST_F(FallbackFolderTest, TrustedOnlyWhilePrivate) {
  const fs::path folder = tmp / "mirn-windows";
  EXPECT_FALSE(data_folder_trusted());  // not there yet
  write_data_file(folder / "recent.json", "[]");
  EXPECT_TRUE(data_folder_trusted());
  // Read and search rights for the group are enough to lose trust, even without write access.
  ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  EXPECT_FALSE(data_folder_trusted());
  env.set("XDG_DATA_HOME", xdg.path().string());  // the per-user folder is always believed
  fs::create_directories(data_folder());
  // The same loose mode that rules out the fallback folder makes no difference here: the mode is
  // judged only for the folder under TMPDIR.
  ASSERT_EQ(::chmod(data_folder().c_str(), 0777), 0);
  EXPECT_TRUE(data_folder_trusted());
}

TEST_F(FallbackFolderTest, DraftsInAForeignFolderAreLeftAlone) {
  const fs::path drafts = tmp / "mirn-windows/drafts";
  fs::create_directories(drafts);
  // Only the parent's mode is changed, yet the draft below it must stay. The second half restores
  // 0700 and repeats the call, which shows that the mode was the reason and not the id or the
  // path.
  ASSERT_EQ(::chmod((tmp / "mirn-windows").c_str(), 0777), 0);
  write_file(drafts / "f-1.draft", "x");
  delete_draft("f-1");
  EXPECT_TRUE(fs::exists(drafts / "f-1.draft"));
  ASSERT_EQ(::chmod((tmp / "mirn-windows").c_str(), 0700), 0);
  delete_draft("f-1");
  EXPECT_FALSE(fs::exists(drafts / "f-1.draft"));
}

TEST_F(FallbackFolderTest, RefusesAFolderOthersCanUse) {
  const fs::path folder = tmp / "mirn-windows";
  // Each row puts something different in the place of the fallback folder, and each must be
  // refused before anything is written. Modes are set with chmod because those given at creation
  // are reduced by the umask.
  struct Case {
    const char* what;
    std::function<void()> prepare;
  } cases[] = {
      {"open to the group",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0770);
       }},
      {"open to everyone",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0777);
       }},
      {"owned by someone else",
       [&] {
         fs::create_directory(folder);
         ::chmod(folder.c_str(), 0700);
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       }},
      {"a link to a private folder",
       [&] {
         fs::create_directory(tmp / "elsewhere");
         ::chmod((tmp / "elsewhere").c_str(), 0700);
         // The link's target is private and has the right owner, so a check that followed the link
         // would accept it. The link itself has to be noticed.
         fs::create_directory_symlink(tmp / "elsewhere", folder);
       }},
      {"a regular file", [&] { write_file(folder, "x"); }},
  };
  for (const auto& c : cases) {
    if (::getuid() != 0 && std::string(c.what) == "owned by someone else") continue;  // needs chown
    // Removing a link leaves its target alone, so the folder "elsewhere" is cleared separately
    // before the next row.
    fs::remove_all(folder);
    fs::remove_all(tmp / "elsewhere");
    c.prepare();
    EXPECT_EQ(failure_of([&] { write_data_file(data_folder() / "recent.json", "[]"); }),
              "Mirn could not create its data folder.")
        << c.what;
    EXPECT_FALSE(fs::exists(folder / "recent.json")) << c.what;
    // This catches a write that went through the link although an error was reported.
    EXPECT_FALSE(fs::exists(tmp / "elsewhere/recent.json")) << c.what;
  }
}

// ---------- drafts ----------

TEST(Drafts, IdRules) {
  // An id becomes part of a file name in the drafts folder, so only ASCII letters, digits and
  // hyphens pass, from 1 to 80 characters. The NUL row needs its explicit length, or it would
  // shrink to the valid id "a".
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"f-0123456789abcdef", true},
      {"A-z-0-9", true},
      {std::string(80, 'a'), true},
      {std::string(81, 'a'), false},
      {"", false},
      {"../x", false},
      {"a/b", false},
      {"a.b", false},
      {"a b", false},
      {"caf\xC3\xA9", false},
      {std::string("a\0b", 3), false},
      {"_", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_draft_id(c.id), c.valid) << c.id;
}

TEST_F(DataFolderTest, DeleteDraftRemovesBothFilesAndNothingElse) {
  const fs::path drafts = data_folder() / "drafts";
  fs::create_directories(drafts);
  for (const char* n : {"f-1.draft", "f-1.json", "f-2.draft", "f-2.json"}) write_file(drafts / n, "x");
  // This is the file that "../x" would reach from the drafts folder if the id were joined to the
  // path unchecked.
  write_file(data_folder() / "x.draft", "outside");
  delete_draft("f-1");
  delete_draft("../x");  // invalid: ignored
  delete_draft("f-9");   // missing: ignored
  EXPECT_EQ(names_in(drafts), (std::set<std::string>{"f-2.draft", "f-2.json"}));
  EXPECT_TRUE(fs::exists(data_folder() / "x.draft"));
}

}  // namespace
}  // namespace mirn
