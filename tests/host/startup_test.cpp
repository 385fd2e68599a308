/*
 * Checks how command_line_documents turns arguments and the launch folder into entries that carry
 * either an absolute path or a refusal sentence, with the other of the two left empty.
 */
#include "bridge/startup.h"

#include <gtest/gtest.h>

namespace mirn {
namespace {

// Plain names are joined to the folder as they are, while file addresses lose scheme, host and
// fragment and are percent-decoded once: "100%25.md" becomes "100%.md". Scheme case does not
// matter, and ".." is resolved.
TEST(CommandLineDocuments, PathsAndFileAddressesBecomeAbsolutePaths) {
  struct Case {
    const char* arg;
    const char* path;
  };
  const Case cases[] = {
      {"notes.md", "/home/u/notes.md"},
      {"/abs/notes.md", "/abs/notes.md"},
      {"file:///home/u/My%20Notes.md", "/home/u/My Notes.md"},
      {"file://localhost/tmp/a.md", "/tmp/a.md"},
      {"FILE:///tmp/a.md", "/tmp/a.md"},
      {"file:///tmp/%C3%BCber%20%E4%B8%AD.md", "/tmp/über 中.md"},
      {"file:///tmp/caf%E9.md", "/tmp/caf\xE9.md"},  // a Latin-1 name: its bytes, unchanged
      {"file:///home/u/docs/../other.md", "/home/u/other.md"},
      {"file:///tmp/a.md#top", "/tmp/a.md"},
      {"file:///tmp/100%25.md", "/tmp/100%.md"},
      {"odd:name.md", "/home/u/odd:name.md"},  // no "//": a file name
  };
  for (const Case& c : cases) {
    auto got = command_line_documents({c.arg}, "/home/u");
    // Stops the test here, since got[0] would not exist in an empty result.
    ASSERT_EQ(got.size(), 1u) << c.arg;
    EXPECT_EQ(got[0].path, c.path) << c.arg;
    EXPECT_EQ(got[0].refusal, "") << c.arg;
  }
}

// The sentence repeats the argument as typed, still encoded: "%00" stays "%00".
TEST(CommandLineDocuments, AddressesOfNoLocalFileAreRefusedWithASentence) {
  struct Case {
    const char* arg;
    const char* refusal;
  };
  const Case cases[] = {
      {"https://example.org/a.md", "Mirn opens only files on this computer, not https://example.org/a.md."},
      {"smb://server/share/a.md", "Mirn opens only files on this computer, not smb://server/share/a.md."},
      {"file://server/share/a.md", "Mirn opens only files on this computer, not file://server/share/a.md."},
      {"file://", "Mirn opens only files on this computer, not file://."},
      {"file:///tmp/a%00.md", "file:///tmp/a%00.md is not a file name Mirn can open."},
  };
  for (const Case& c : cases) {
    auto got = command_line_documents({c.arg}, "/home/u");
    ASSERT_EQ(got.size(), 1u) << c.arg;
    EXPECT_EQ(got[0].path, "") << c.arg;
    EXPECT_EQ(got[0].refusal, c.refusal) << c.arg;
  }
  // Options and empty arguments yield no entry at all, not even a refusal.
  EXPECT_TRUE(command_line_documents({"--automation", "", "-x"}, "/home/u").empty());
}

}  // namespace
}  // namespace mirn
