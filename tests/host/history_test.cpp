// The versions a save keeps of the bytes it replaces: exact, complete or
// absent, never over another, and thinned on their own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "files/data_folder.h"
#include "files/history.h"
#include "files/identity.h"
#include "files_support.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace mirn::testing_files;

// A fixed time, so that names can be spelt out: it is written as 20270103-183000-000, with the
// milliseconds last. The thinning cases also rely on it being half past the hour.
const VersionClock::time_point kNow = sys_days{2027y / 1 / 3} + 18h + 30min;

// Puts the data folder inside a temporary folder, so history_folder() resolves there. The document
// itself is never written: only its path matters, and the bytes to keep are passed in by each
// test.
struct HistoryTest : ::testing::Test {
  TempDir tmp{"mirn-history"};
  // Declared after tmp, so it is destroyed before the folder its variable points into.
  EnvScope env;
  fs::path doc;
  void SetUp() override {
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    fs::create_directories(tmp / "docs");
    doc = tmp / "docs" / "notes.md";
  }
  // Each document has its own subfolder, named by a key made from its path.
  fs::path folder() const { return history_folder() / path_key(doc); }
  // Keeps the order of list_versions, newest first, so comparing names also checks the order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& v : list_versions(doc)) out.push_back(v.path.filename().string());
    return out;
  }
};

TEST_F(HistoryTest, KeepsTheExactBytesNamedByTimeAndNotTheSameTwice) {
  // The length is given because the text holds a nul; built from a plain pointer, the string would
  // end there.
  const std::string first("# Notes\r\nwith a nul \0 and CRLF\r\n", 33);
  const auto kept = keep_version(doc, first, kNow);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->filename(), "20270103-183000-000.md");
  EXPECT_EQ(read_file(*kept), first);
  // Unchanged bytes give an empty result, not an error, and leave no file, as the list of names
  // below confirms.
  EXPECT_FALSE(keep_version(doc, first, kNow + 1s)) << "the same bytes as the newest version";
  const auto second = keep_version(doc, "second", kNow + 2s);
  ASSERT_TRUE(second);
  EXPECT_EQ(names(), (std::vector<std::string>{"20270103-183002-000.md", "20270103-183000-000.md"}));
  // The folder says which document it belongs to.
  EXPECT_EQ(read_file(folder() / "source.txt"), path_text(doc));
}

TEST_F(HistoryTest, VersionsInOneMillisecondGetNamesOfTheirOwnAndNothingIsReplaced) {
  std::vector<fs::path> made;
  // The texts differ, so none is skipped as a repeat and each result can be dereferenced. They
  // share one time, so only the suffix, starting at _002, tells them apart.
  for (const char* text : {"one", "two", "three"}) made.push_back(*keep_version(doc, text, kNow));
  EXPECT_EQ(made[0].filename(), "20270103-183000-000.md");
  EXPECT_EQ(made[1].filename(), "20270103-183000-000_002.md");
  EXPECT_EQ(made[2].filename(), "20270103-183000-000_003.md");
  EXPECT_EQ(read_file(made[0]), "one");
  EXPECT_EQ(read_file(made[1]), "two");
  // In byte order '.' comes before '_', so the numbered names sort after the plain one, in the
  // order they were made.
  EXPECT_EQ(names().front(), "20270103-183000-000_003.md") << "the last made is the newest";
}

TEST_F(HistoryTest, OnlyCompleteVersionsAreListed) {
  // This keep also makes the folder that the stray files below are written into.
  ASSERT_TRUE(keep_version(doc, "whole", kNow));
  // What a keep killed midway leaves: its temporary, and nothing under a version's name.
  write_file(folder() / ".mirn-a1b2c3.tmp", "half");
  write_file(folder() / "notes.md", "not a version name");
  EXPECT_EQ(names(), (std::vector<std::string>{"20270103-183000-000.md"}));
  EXPECT_EQ(read_file(list_versions(doc).front().path), "whole");
}

TEST_F(HistoryTest, AKeepKilledMidwayLeavesNoHalfVersionListed) {
  // Bodies of 8 MiB give the kill a long write to interrupt. Each is one repeated letter, so a cut
  // or mixed file matches neither, and alternating them stops successive keeps from being skipped
  // as repeats.
  const std::string a(8 << 20, 'a'), b(8 << 20, 'b');
  for (int round = 0; round < 4; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child loops until it is killed or its write fails, so it never reaches the parent's
    // checks.
    if (pid == 0) {
      ::close(ready[0]);
      for (int i = 0;; ++i) {
        // Rounds are 1000 seconds apart, so a new round starts later than the times the round
        // before is expected to reach.
        keep_version(doc, i % 2 ? a : b, kNow + seconds(round * 1000 + i));
        // Told once a keep has finished, so the kill lands in a later one.
        if (i == 0 && ::write(ready[1], "k", 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    char signal_byte = 0;
    // Blocks until the child's first keep is done, so the list below cannot be empty. If the child
    // dies early, the read returns 0, because the parent has closed its own write end.
    ASSERT_EQ(::read(ready[0], &signal_byte, 1), 1);
    ::close(ready[0]);
    // Waits 5, 22, 39 and 56 ms in turn, so the kill falls at different points of the work.
    std::this_thread::sleep_for(milliseconds(5 + 17 * round));
    ::kill(pid, SIGKILL);
    // Waiting for the child means nothing is still writing when the versions are listed.
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto versions = list_versions(doc);
    ASSERT_FALSE(versions.empty());
    for (const auto& v : versions) {
      const std::string bytes = read_file(v.path);
      EXPECT_TRUE(bytes == a || bytes == b) << v.path << " holds " << bytes.size() << " bytes";
    }
  }
}

TEST(VersionThinning, KeepsTheLastHourThenOnePerHourDayAndWeek) {
  // Ages count back from 18:30. 62 minutes ago is 17:28, the newest of its clock hour beyond the
  // last hour, so it stays; 80 minutes ago is 17:10 and goes. 25 hours ago stays as the newest of
  // 2 January among those older than a day, although the one at 23 hours is from the same date.
  struct Case {
    const char* name;
    VersionClock::duration age;
    bool kept;
  };
  // Newest first. The buckets are clock hours, days and weeks.
  const Case cases[] = {
      {"now", 0min, true},
      {"half an hour ago", 30min, true},
      {"59 minutes ago", 59min, true},
      {"62 minutes ago, 17:28", 62min, true},
      {"80 minutes ago, same clock hour", 80min, false},
      {"2 hours ago", 2h, true},
      {"2 hours and 10 minutes ago, same hour", 2h + 10min, false},
      {"23 hours ago", 23h, true},
      {"25 hours ago, 2 Jan", 25h, true},
      {"30 hours ago, same day", 30h, false},
      {"3 days ago", 72h, true},
      {"29 days ago", days{29}, true},
      {"40 days ago", days{40}, true},
      {"41 days ago, same week", days{41}, false},
      {"100 days ago", days{100}, true},
  };
  std::vector<KeptVersion> versions;
  // The case name stands in for the path, and the size of 10 is small enough that only age
  // decides.
  for (const auto& c : cases) versions.push_back({c.name, kNow - c.age, 10});
  const auto kept = versions_kept(versions, kNow);
  for (std::size_t i = 0; i < versions.size(); ++i) EXPECT_EQ(kept[i], cases[i].kept) << cases[i].name;
}

TEST(VersionThinning, TheNewestStayWithinTheSizeLimitAndTheNewestOfAllAlways) {
  // All four are from the last hour, so only size can drop them. At 250 the first stays although
  // it alone is 300; at 500 the sum 300 + 100 + 100 just fits; the last byte needs 501.
  const std::vector<KeptVersion> versions = {
      {"a", kNow, 300}, {"b", kNow - 1min, 100}, {"c", kNow - 2min, 100}, {"d", kNow - 3min, 1}};
  EXPECT_EQ(versions_kept(versions, kNow, 250), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(versions_kept(versions, kNow, 500), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(versions_kept(versions, kNow, 501), (std::vector<bool>{true, true, true, true}));
}

TEST_F(HistoryTest, KeepingThinsTheFolderAsItGoes) {
  // A day of saves, one every ten minutes, each different.
  for (int i = 0; i < 6 * 24; ++i) keep_version(doc, "save " + std::to_string(i), kNow - 24h + minutes{10 * i});
  const auto versions = list_versions(doc);
  // As of the last save, 18:20: the hour before it whole (17:20 to 18:20, seven),
  // then the newest of each clock hour back to 18:30 the day before (24).
  EXPECT_EQ(versions.size(), 7u + 24u);
  EXPECT_EQ(read_file(versions.front().path), "save 143");
  // Indexes 0 to 6 are the seven saves from 17:20 to 18:20, so index 7 is the newest one left of
  // the 17 o'clock hour.
  EXPECT_EQ(versions[7].path.filename(), "20270103-171000-000.md");
  // The first day's 18 o'clock hour had saves at 18:30, 18:40 and 18:50, and the newest stands for
  // it.
  EXPECT_EQ(versions.back().path.filename(), "20270102-185000-000.md");
}

TEST_F(HistoryTest, ALargeDocumentIsKeptAtMostOnceAMinute) {
  const std::string large(kHistoryLargeDocument + 1, 'x');
  // Only the last byte differs, so the refusal 30 seconds later comes from the time limit and not
  // from equal contents. At 61 seconds the minute since the kept version has passed.
  std::string other = large;
  other.back() = 'y';
  ASSERT_TRUE(keep_version(doc, large, kNow));
  EXPECT_FALSE(keep_version(doc, other, kNow + 30s));
  EXPECT_TRUE(keep_version(doc, other, kNow + 61s));
  EXPECT_EQ(list_versions(doc).size(), 2u);
}

TEST_F(HistoryTest, AFolderThatCannotBeMadeGivesTheSentenceWithItsReason) {
  // A file where the history folder would be.
  ASSERT_TRUE(make_data_subfolder(data_folder()));
  // A regular file at this path makes creating the folder fail. The data folder is made first so
  // that there is somewhere to put it.
  write_file(history_folder(), "in the way");
  const std::string failure = failure_of([&] { keep_version(doc, "text", kNow); });
  // rfind with position 0 matches only at the start. The reason in the middle depends on the
  // system, so just the opening and the final full stop are checked.
  EXPECT_EQ(failure.rfind("Mirn could not keep the previous version: ", 0), 0u) << failure;
  EXPECT_EQ(failure.back(), '.');
  EXPECT_TRUE(list_versions(doc).empty());
}

}  // namespace
}  // namespace mirn
