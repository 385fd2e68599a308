// The recent-files list as kept in recent.json in the data folder.
#include <gtest/gtest.h>

#include "files/data_folder.h"
#include "files/identity.h"
#include "files_support.h"
#include "shell/recent.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using namespace mirn::testing_files;

struct RecentTest : ::testing::Test {
  TempDir data, docs, tmp;
  EnvScope env;
  void SetUp() override {
    env.set("XDG_DATA_HOME", data.path().string());
    env.set("HOME", (data / "home").string());
    env.set("TMPDIR", tmp.path().string());
  }
  fs::path list_file() const { return data_folder() / "recent.json"; }
  std::string doc(int i) const { return (docs / ("doc" + std::to_string(i) + ".md")).string(); }
};

TEST_F(RecentTest, NewestFirstAndAtMostTen) {
  EXPECT_TRUE(read_recent().empty());  // no file yet
  for (int i = 1; i <= 11; ++i) note_recent(doc(i));
  std::vector<std::string> want;
  for (int i = 11; i >= 2; --i) want.push_back(doc(i));  // the oldest, doc1, dropped
  EXPECT_EQ(read_recent(), want);
  note_recent(doc(12));
  want.insert(want.begin(), doc(12));
  want.pop_back();
  EXPECT_EQ(read_recent(), want);
}

TEST_F(RecentTest, NotingAgainMovesToTheFront) {
  for (int i = 1; i <= 4; ++i) note_recent(doc(i));
  note_recent(doc(2));
  EXPECT_EQ(read_recent(), (std::vector<std::string>{doc(2), doc(4), doc(3), doc(1)}));
  note_recent(doc(2));
  EXPECT_EQ(read_recent(), (std::vector<std::string>{doc(2), doc(4), doc(3), doc(1)}));
  // Names differing only in case are different files here.
  const std::string upper = (docs / "DOC1.md").string();
  note_recent(upper);
  EXPECT_EQ(read_recent(), (std::vector<std::string>{upper, doc(2), doc(4), doc(3), doc(1)}));
  // With ten entries, noting one already listed keeps all the others.
  for (int i = 5; i <= 9; ++i) note_recent(doc(i));
  ASSERT_EQ(read_recent().size(), 10u);
  note_recent(doc(3));
  EXPECT_EQ(read_recent(),
            (std::vector<std::string>{doc(3), doc(9), doc(8), doc(7), doc(6), doc(5), upper, doc(2), doc(4), doc(1)}));
}

TEST_F(RecentTest, KeptCopiesAreNotListed) {
  const fs::path versions = data_folder() / "versions";
  struct Case {
    fs::path path;
    bool listed;
  } cases[] = {
      {versions / "f-0123/2024-01-01.md", false},
      {versions / "x.md", false},
      {data_folder() / "versions-old/x.md", true},  // compared by component, not by prefix
      {data_folder() / "version/x.md", true},
      {data_folder() / "notes.md", true},
      {docs / "versions/x.md", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_copies_folder(c.path), !c.listed) << c.path;
    recent_clear();
    note_recent(c.path);
    EXPECT_EQ(read_recent().size(), c.listed ? 1u : 0u) << c.path;
  }
}

// Paths reach the list resolved (links followed); the folder of kept copies
// must be recognised even when the data folder is reached through a link.
TEST_F(RecentTest, KeptCopiesReachedThroughALinkAreNotListed) {
  fs::create_directories(data / "real/com.vaun.mirn.windows/versions");
  fs::create_directory_symlink(data / "real", data / "link");
  env.set("XDG_DATA_HOME", (data / "link").string());
  write_file(data / "real/com.vaun.mirn.windows/versions/copy.md", "kept");
  const fs::path resolved = data / "real/com.vaun.mirn.windows/versions/copy.md";
  EXPECT_TRUE(in_copies_folder(resolved));
  EXPECT_TRUE(in_copies_folder(data_folder() / "versions/copy.md"));
  note_recent(resolved);
  EXPECT_TRUE(read_recent().empty());
}

TEST_F(RecentTest, DamagedFileReadsAsEmptyAndIsReplaced) {
  const std::string damaged[] = {
      "",
      "not json",
      "[\"/a.md\"",
      "{\"a\": 1}",
      "\"/a.md\"",
      "[\"/a.md\", 3]",
      "[[\"/a.md\"]]",
      "null",
      std::string("[\"/a\xFF.md\"]"),
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    fs::create_directories(data_folder());
    write_file(list_file(), text);
    EXPECT_TRUE(read_recent().empty());
    EXPECT_TRUE(recent_list().empty());
    note_recent(doc(1));
    EXPECT_EQ(read_file(list_file()), "[\n  \"" + doc(1) + "\"\n]");
  }
}

// The list is read on every open and save: a FIFO must not stall them, and a
// file far beyond any list of ten paths is not read at all.
TEST_F(RecentTest, AFifoOrAHugeFileCountsAsDamagedAndIsReplaced) {
  fs::create_directories(data_folder());
  make_fifo(list_file());
  EXPECT_EQ(in_child_within(10,
                            [&] {
                              std::string out = std::to_string(recent_list().size());
                              note_recent(doc(1));
                              return out;
                            }),
            "0");
  ASSERT_TRUE(fs::is_regular_file(list_file()));  // else the reads below would wait on the FIFO
  EXPECT_EQ(read_file(list_file()), "[\n  \"" + doc(1) + "\"\n]");

  // Valid JSON, but more than 1 MiB.
  write_file(list_file(), "[\"" + doc(2) + "\", \"" + std::string(1 << 20, 'x') + "\"]");
  EXPECT_TRUE(recent_list().empty());
  note_recent(doc(3));
  EXPECT_EQ(read_recent(), std::vector<std::string>{doc(3)});
}

TEST_F(RecentTest, ExactFileFormat) {
  recent_clear();
  EXPECT_EQ(read_file(list_file()), "[]");
  note_recent("/w/a.md");
  EXPECT_EQ(read_file(list_file()), "[\n  \"/w/a.md\"\n]");
  note_recent("/w/b \"quoted\" \\ caf\xC3\xA9.md");
  EXPECT_EQ(read_file(list_file()), "[\n  \"/w/b \\\"quoted\\\" \\\\ caf\xC3\xA9.md\",\n  \"/w/a.md\"\n]");
  note_recent("/w/bad\xE9.md");  // kept as lossless text: the bad byte as U+F7E9
  EXPECT_EQ(read_file(list_file()),
            "[\n  \"/w/bad\xEF\x9F\xA9.md\",\n  \"/w/b \\\"quoted\\\" \\\\ caf\xC3\xA9.md\",\n  \"/w/a.md\"\n]");
  EXPECT_EQ(read_recent().front(), "/w/bad\xEF\x9F\xA9.md");
  // Control characters are escaped, so each entry stays on one line.
  recent_clear();
  note_recent("/w/new\nline.md");
  EXPECT_EQ(read_file(list_file()), "[\n  \"/w/new\\nline.md\"\n]");
  EXPECT_EQ(read_recent(), std::vector<std::string>{"/w/new\nline.md"});
  EXPECT_EQ(temp_leftovers(data_folder()), std::vector<std::string>{});
}

TEST_F(RecentTest, ListKeepsMissingFiles) {
  write_file(doc(1), "here");
  note_recent(doc(1));
  note_recent(doc(2));  // never existed
  note_recent(docs / "sub");
  fs::create_directory(docs / "sub");
  const auto list = recent_list();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, (docs / "sub").string());
  EXPECT_EQ(list[0].name, "sub");
  EXPECT_TRUE(list[0].exists);
  EXPECT_EQ(list[1].path, doc(2));
  EXPECT_EQ(list[1].name, "doc2.md");
  EXPECT_FALSE(list[1].exists);
  EXPECT_EQ(list[2].path, doc(1));
  EXPECT_EQ(list[2].name, "doc1.md");
  EXPECT_TRUE(list[2].exists);
  fs::remove(doc(1));
  EXPECT_FALSE(recent_list()[2].exists);
  EXPECT_EQ(recent_list().size(), 3u);
}

TEST_F(RecentTest, RemoveAndClear) {
  for (int i = 1; i <= 3; ++i) note_recent(doc(i));
  recent_remove(doc(2));
  EXPECT_EQ(read_recent(), (std::vector<std::string>{doc(3), doc(1)}));
  recent_remove(doc(9));  // not listed: nothing changes
  EXPECT_EQ(read_recent(), (std::vector<std::string>{doc(3), doc(1)}));
  recent_remove(doc(3));
  recent_remove(doc(1));
  EXPECT_EQ(read_file(list_file()), "[]");
  note_recent(doc(1));
  recent_clear();
  EXPECT_TRUE(read_recent().empty());
  EXPECT_EQ(read_file(list_file()), "[]");
}

// Two Latin-1 names that both show as "caf�.md" are two entries, each of
// which leads back to its own file and can be removed on its own.
TEST_F(RecentTest, NamesThatAreNotUtf8StayApartAndComeBackExactly) {
  const fs::path e9 = docs / "caf\xE9.md", e8 = docs / "caf\xE8.md";
  write_file(e9, "e9");
  note_recent(e9);
  note_recent(e8);
  const auto list = recent_list();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(path_from_lossless_text(list[0].path), e8);
  EXPECT_EQ(path_from_lossless_text(list[1].path), e9);
  EXPECT_EQ(list[0].name, "caf\xEF\xBF\xBD.md");  // shown with a replacement character
  EXPECT_FALSE(list[0].exists);
  EXPECT_TRUE(list[1].exists);
  recent_remove(path_from_lossless_text(list[1].path));
  ASSERT_EQ(recent_list().size(), 1u);
  EXPECT_EQ(path_from_lossless_text(recent_list()[0].path), e8);
}

TEST_F(RecentTest, UnwritableDataFolderIsSilent) {
  write_file(data / "com.vaun.mirn.windows", "a file where the folder should be");
  EXPECT_NO_THROW(note_recent(doc(1)));
  EXPECT_NO_THROW(recent_clear());
  EXPECT_TRUE(read_recent().empty());
  EXPECT_TRUE(recent_list().empty());
}

// In the shared temporary folder, a list in a folder that is not this
// user's own is not trusted.
TEST_F(RecentTest, ListInAForeignFallbackFolderIsIgnored) {
  env.unset("XDG_DATA_HOME");
  env.unset("HOME");
  const fs::path folder = tmp / "mirn-windows";
  ASSERT_EQ(data_folder(), folder);
  note_recent(doc(1));
  EXPECT_EQ(read_recent(), std::vector<std::string>{doc(1)});  // our own private folder
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);                 // now anyone could have written it
  EXPECT_TRUE(read_recent().empty());
  EXPECT_TRUE(recent_list().empty());
}

}  // namespace
}  // namespace mirn
