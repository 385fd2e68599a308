// Saving documents over real files: what reaches the disk, what is refused,
// and that a refusal leaves the original exactly as it was.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstring>
#include <regex>

#include "files/documents.h"
#include "files/safe_save.h"
#include "files_support.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using namespace mirn::testing_files;

// Expected user-facing texts, repeated here word for word. Tests compare them with the message
// carried by the thrown failure, so rewording one in the saving code fails here until both agree.
const char* kChangedOutside = "This file changed outside Mirn. Use Save As to keep your edits in another file.";
const char* kUnavailable = "The original file is unavailable. Use Save As to keep your edits.";
const char* kReadOnly = "This file is read-only. Use Save As to keep your edits.";
// The folder part of the target is missing or is no folder, or the target itself is a FIFO. A
// folder that exists but takes no new file gives kCannotCreate instead.
const char* kNoDestination = "This destination is unavailable.";
const char* kCannotCreate = "Cannot create a file in this folder.";
// Two late failures that differ in the step reached: kNotWritten when writing the new content
// fails, kNotReplaced when the content was written but the rename onto the target fails.
const char* kNotWritten = "The file could not be written. Your original is unchanged.";
const char* kNotReplaced = "The file could not be replaced. Your edits are still open in Mirn.";
const char* kNotEncodable = "The document could not be encoded. Nothing was written.";
const char* kTooBig = "Mirn saves files up to 64 MB.";

// Takes ints so that values above 0x7F can stand in braces without a narrowing error where char is
// signed. Zero bytes are kept, since they are appended one at a time.
std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Each test gets its own folder. doc is built from dir, so dir must stay declared first. doc is
// only a path at the start: a test that needs the file writes it itself.
struct SafeSaveTest : ::testing::Test {
  TempDir dir;
  fs::path doc = dir / "doc.md";

  // An old, exact modification time, so that any write shows.
  void age(const fs::path& p) {
    // Tests look for the odd nanosecond part, 123456789, afterwards: a later write would stamp the
    // current time over it. With AT_SYMLINK_NOFOLLOW a link is aged itself, not its target.
    timespec times[2] = {{978307200, 123456789}, {978307200, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Turns a save into a string that can be compared: the refusal's message, or "no failure".
  // reference is the content the caller believes is on disk; nullopt means there is no such belief
  // to check.
  std::string save(const fs::path& target, const std::string& content, std::optional<std::string_view> reference,
                   const SaveSeams* seams = nullptr) {
    return failure_of([&] { save_safely(target, content, reference, seams); });
  }
};

TEST_F(SafeSaveTest, WritesTheExactBytesAndReplacesTheFile) {
  // Plain text with mixed line ends, an empty file, a UTF-8 mark, UTF-16 little-endian with a
  // surrogate pair (D83D DE04), a lone UTF-16 big-endian mark, and a zero byte. The last needs its
  // length of 8 given, or the string would end after "nul".
  const std::string contents[] = {
      "# Notes\r\nfirst\n",
      "",
      bytes({0xEF, 0xBB, 0xBF}) + "marked",
      bytes({0xFF, 0xFE, 'h', 0, 0x3D, 0xD8, 0x04, 0xDE}),
      bytes({0xFE, 0xFF}),
      std::string("nul\0byte", 8),
  };
  write_file(doc, "original");
  // Tracks what the previous round left on disk, because each save must name the current content
  // as its reference or be refused as changed outside.
  std::string on_disk = "original";
  for (const auto& c : contents) {
    const auto before = stat_of(doc).st_ino;
    EXPECT_EQ(save(doc, c, on_disk), "no failure");
    EXPECT_EQ(read_file(doc), c);
    // Old and new file exist side by side until the rename, so the new one cannot have been given
    // the old inode number.
    EXPECT_NE(stat_of(doc).st_ino, before);  // a new file renamed into place
    on_disk = c;
  }
  // Comparing the whole folder listing also shows that no temporary file stayed behind.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

TEST_F(SafeSaveTest, NewFileWithoutReference) {
  EXPECT_EQ(save(dir / "new.md", "fresh", std::nullopt), "no failure");
  EXPECT_EQ(read_file(dir / "new.md"), "fresh");
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(stat_of(dir / "new.md").st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"new.md"});
}

TEST_F(SafeSaveTest, UnchangedBytesWriteNothing) {
  for (mode_t mode : {0644u, 0444u}) {  // the read-only check comes after
    write_file(doc, "same text");
    ASSERT_EQ(::chmod(doc.c_str(), mode), 0);
    age(doc);
    // Taken after chmod and age, since both of them move the change time that is compared below.
    const auto before = stat_of(doc);
    EXPECT_EQ(save(doc, "same text", std::string_view("same text")), "no failure") << std::oct << mode;
    const auto after = stat_of(doc);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // The change time cannot be set back the way the modification time can, so it also reveals a
    // chmod or a rewrite followed by a restored timestamp.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
    ::chmod(doc.c_str(), 0644);
  }
}

TEST_F(SafeSaveTest, ChangeOutsideBeforeTheFirstCheckIsRefused) {
  write_file(doc, "edited elsewhere");
  age(doc);
  // The reference differs from the file from the start, so the save must stop with the file's
  // content and its old timestamp intact.
  EXPECT_EQ(save(doc, "mine", std::string_view("as opened")), kChangedOutside);
  EXPECT_EQ(read_file(doc), "edited elsewhere");
  EXPECT_EQ(stat_of(doc).st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

// What happens elsewhere between the flush of the temporary file and the
// second look at the target.
TEST_F(SafeSaveTest, ChangeBetweenTheChecks) {
  // outside runs inside the save through the seam, want is the expected result, and then checks
  // what is at the path afterwards.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> outside;
    std::string want;
    std::function<void(const fs::path&)> then;
  } cases[] = {
      {"rewritten in place", [](const fs::path& p) { write_file(p, "outside"); }, kChangedOutside,
       [](const fs::path& p) { EXPECT_EQ(read_file(p), "outside"); }},
      {"replaced by another file",
       [](const fs::path& p) {
         // Written under another name and renamed over the document, so the path leads to a
         // different inode, as it does after another program's own safe save.
         write_file(p.string() + ".other", "outside edit");
         fs::rename(p.string() + ".other", p);
       },
       kChangedOutside, [](const fs::path& p) { EXPECT_EQ(read_file(p), "outside edit"); }},
      {"grown by one byte", [](const fs::path& p) { write_file(p, "as opened!"); }, kChangedOutside,
       [](const fs::path& p) { EXPECT_EQ(read_file(p), "as opened!"); }},
      {"replaced by a folder",
       [](const fs::path& p) {
         // The second look must cope with the path no longer being a regular file. It reports the
         // original as unavailable, not as changed.
         fs::remove(p);
         fs::create_directory(p);
       },
       kUnavailable, [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(p)); }},
      {"deleted", [](const fs::path& p) { fs::remove(p); }, "no failure",
       [](const fs::path& p) { EXPECT_EQ(read_file(p), "mine"); }},
      {"touched, same content", [](const fs::path& p) { write_file(p, "as opened"); }, "no failure",
       [](const fs::path& p) { EXPECT_EQ(read_file(p), "mine"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all and not remove, because the folder case leaves a directory at this path.
    fs::remove_all(doc);
    write_file(doc, "as opened");
    // Proves that the hook ran. Without it, the cases expecting "no failure" could pass without
    // any change having taken place between the checks.
    bool called = false;
    SaveSeams seams{[&] {
      called = true;
      c.outside(doc);
    }};
    EXPECT_EQ(save(doc, "mine", std::string_view("as opened"), &seams), c.want);
    EXPECT_TRUE(called);
    c.then(doc);
    // At the second look the temporary file already exists, so a refusal there has to delete it as
    // well.
    EXPECT_EQ(temp_leftovers(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(SafeSaveTest, DeletedOutsideIsWrittenAnew) {
  // doc was never created in this test. A missing file holds no outside edits that could be lost,
  // so the save goes through despite the reference.
  EXPECT_EQ(save(doc, "kept edits", std::string_view("as opened")), "no failure");
  EXPECT_EQ(read_file(doc), "kept edits");

  // Gone at the first look, but something else is there at the second.
  fs::remove(doc);
  // The first look finding nothing does not excuse the second: a file that appeared meanwhile is
  // compared with the reference and kept.
  SaveSeams seams{[&] { write_file(doc, "someone else's"); }};
  EXPECT_EQ(save(doc, "mine", std::string_view("as opened"), &seams), kChangedOutside);
  EXPECT_EQ(read_file(doc), "someone else's");
  EXPECT_EQ(temp_leftovers(dir.path()), std::vector<std::string>{});
}

TEST_F(SafeSaveTest, OriginalThatCannotBeRead) {
  fs::create_directory(dir / "folder.md");
  // A link to itself fails to resolve with ELOOP. That must count as unreadable, not as missing,
  // or the save would write the file anew over the link.
  fs::create_symlink("loop.md", dir / "loop.md");
  for (const char* name : {"folder.md", "loop.md"}) {
    EXPECT_EQ(save(dir / name, "mine", std::string_view("as opened")), kUnavailable) << name;
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder.md"));
  EXPECT_TRUE(fs::is_symlink(dir / "loop.md"));
  EXPECT_EQ(temp_leftovers(dir.path()), std::vector<std::string>{});
}

// Tests run as root, where access() allows everything: the missing write bits
// alone must refuse.
TEST_F(SafeSaveTest, WriteProtectedTargetIsRefused) {
  // None of these modes has a write bit for owner, group or others. 0555 shows that execute bits
  // make no difference.
  for (mode_t mode : {0444u, 0400u, 0555u, 0000u}) {
    for (bool with_reference : {true, false}) {
      SCOPED_TRACE(::testing::Message() << std::oct << mode << (with_reference ? " with" : " without") << " reference");
      ::chmod(doc.c_str(), 0644);
      // The mode is put back to 0644 just before this, so that the write also works for a user
      // other than root after the previous round.
      write_file(doc, "protected");
      ASSERT_EQ(::chmod(doc.c_str(), mode), 0);
      EXPECT_TRUE(is_write_protected(doc));
      // The reference matches the disk and the new content differs, so neither the changed-outside
      // refusal nor the unchanged shortcut can answer before the read-only check.
      auto ref = with_reference ? std::optional<std::string_view>("protected") : std::nullopt;
      EXPECT_EQ(save(doc, "mine", ref), kReadOnly);
      EXPECT_EQ(read_file(doc), "protected");
      EXPECT_EQ(stat_of(doc).st_mode & 07777, mode);
      EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
    }
  }
  ::chmod(doc.c_str(), 0644);
  EXPECT_FALSE(is_write_protected(doc));
  EXPECT_FALSE(is_write_protected(dir / "missing.md"));  // a failed query is not protection
}

TEST_F(SafeSaveTest, DestinationWithoutAUsableFolder) {
  write_file(dir / "file.txt", "a regular file");
  // Each target is tried with and without a reference. A missing file with a reference is normally
  // written anew, so here it must be the folder that causes the refusal.
  struct Case {
    fs::path target;
    std::string want;
  } cases[] = {
      {"mirn-surely-absent-3b9c.md", kNoDestination},  // no folder in the path
      {dir / "file.txt/doc.md", kNoDestination},       // the "folder" is a regular file
      {dir / "gone/doc.md", kNoDestination},
      // /proc is a folder, but no file can be made in it, not even by root.
      {"/proc/mirn-surely-absent-3b9c.md", kCannotCreate},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.target, "mine", std::nullopt), c.want) << c.target;
    EXPECT_EQ(save(c.target, "mine", std::string_view("as opened")), c.want) << c.target;
  }
  EXPECT_EQ(read_file(dir / "file.txt"), "a regular file");
  // The bare name would have resolved against the working directory, so this checks that nothing
  // was created there.
  EXPECT_FALSE(fs::exists("mirn-surely-absent-3b9c.md"));
}

// A folder on a read-only bind mount, made in a private mount namespace of a
// child process, so nothing outside the test sees it.
TEST_F(SafeSaveTest, FolderOnAReadOnlyMount) {
  write_file(doc, "on a read-only mount");
  // The child reports by string because it cannot skip the test itself: "skip:" and a reason when
  // the mounts are not permitted, otherwise the two save results joined by "|".
  const std::string got = in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
    // The order matters. Making the tree private first keeps the later mounts from spreading to
    // the parent's namespace. The folder is then bound onto itself, and only a remount makes that
    // bind read-only.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
      return std::string("skip: mount: ") + std::strerror(errno);
    // A new file needs the folder to be writable, while an existing one meets the read-only check
    // first, hence two different messages for the same mount.
    return failure_of([&] { save_safely(dir / "new.md", "mine", std::nullopt); }) + "|" +
           failure_of([&] { save_safely(doc, "mine", std::string_view("on a read-only mount")); });
  });
  if (got.rfind("skip:", 0) == 0) GTEST_SKIP() << got;
  EXPECT_EQ(got, std::string(kCannotCreate) + "|" + kReadOnly);  // access() reports EROFS
  EXPECT_EQ(read_file(doc), "on a read-only mount");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

TEST_F(SafeSaveTest, FullDiskLeavesTheOriginal) {
  const std::string original(100000, 'o');
  write_file(doc, original);
  // Runs in a child because an unprivileged process cannot raise a lowered hard limit again, and
  // the limit would also hit every later test.
  const std::string got = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // A file size limit plays the full disk. With SIGXFSZ ignored, a write beyond 8192 bytes fails
    // with an error instead of killing the process, so the 50000 bytes cannot all be written.
    rlimit lim{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    return failure_of([&] { save_safely(doc, std::string(50000, 'n'), std::string_view(original)); });
  });
  EXPECT_EQ(got, kNotWritten);
  EXPECT_EQ(read_file(doc), original);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

TEST_F(SafeSaveTest, RenameThatFailsLeavesTheTarget) {
  // A file cannot be renamed over a directory. Without a reference the original is not compared
  // first, so the save gets as far as the rename and has to clean up after it fails.
  fs::create_directories(dir / "target.md/inside");
  EXPECT_EQ(save(dir / "target.md", "mine", std::nullopt), kNotReplaced);
  EXPECT_TRUE(fs::is_directory(dir / "target.md/inside"));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"target.md"});
}

TEST_F(SafeSaveTest, PermissionsAreCarriedOver) {
  const bool root = ::getuid() == 0;
  // 02664 carries the set-group-ID bit, which is why the modes are compared under 07777 and not
  // 0777.
  for (mode_t mode : {0640u, 0600u, 0604u, 0755u, 02664u}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    ::chmod(doc.c_str(), 0644);
    write_file(doc, "before");
    // Only root may give a file to another owner. For other users the owner checks below still
    // run, with the user's own ids.
    if (root) {
      ASSERT_EQ(::chown(doc.c_str(), 1234, 5678), 0);
    }
    // Set after chown, because a change of owner can clear the set-ID bits.
    ASSERT_EQ(::chmod(doc.c_str(), mode), 0);
    const auto before = stat_of(doc);
    EXPECT_EQ(save(doc, "after", std::string_view("before")), "no failure");
    const auto after = stat_of(doc);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(read_file(doc), "after");
  }
}

TEST_F(SafeSaveTest, TemporaryFileBesideTheTarget) {
  write_file(doc, "before");
  ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
  const std::regex pattern(R"(^\.mirn-[A-Za-z0-9]{6}\.tmp$)");
  std::set<std::string> seen;
  for (int i = 0; i < 5; ++i) {
    const std::string content = "version " + std::to_string(i);
    const std::string previous = read_file(doc);
    // Runs while the temporary file is finished but not yet renamed, the one moment at which both
    // files can be inspected.
    SaveSeams seams{[&] {
      std::vector<std::string> temps;
      for (const auto& n : names_in(dir.path()))
        if (n != "doc.md") temps.push_back(n);
      // A failed ASSERT leaves only this lambda, not the test, but it keeps temps[0] from being
      // read when the list is empty.
      ASSERT_EQ(temps.size(), 1u);
      EXPECT_TRUE(std::regex_match(temps[0], pattern)) << temps[0];
      seen.insert(temps[0]);
      // Complete, flushed and with the target's permissions before the swap.
      EXPECT_EQ(read_file(dir / temps[0]), content);
      EXPECT_EQ(stat_of(dir / temps[0]).st_mode & 07777, 0640u);
      // The document must still hold the previous version here, so a reader finds either the old
      // or the new content in full.
      EXPECT_EQ(read_file(doc), previous);
    }};
    EXPECT_EQ(save(doc, content, std::string_view(previous), &seams), "no failure");
  }
  // Also fails if the hook was skipped in some round, since seen would then hold fewer than five
  // names.
  EXPECT_EQ(seen.size(), 5u);  // a new random name each time
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

// Only Mirn's own save temporaries, only regular files, only once no save
// could still be writing them.
TEST_F(SafeSaveTest, StaleSaveTemporariesAreRemovedAndNothingElse) {
  enum Kind { File, Folder, Link };
  // Apart from the first two, each entry breaks one condition. The name with \xC3\xA9 has six
  // bytes between the dash and the dot, as required, but two of them are not ASCII letters or
  // digits.
  struct Case {
    std::string name;
    Kind kind;
    bool old;
    bool removed;
  } cases[] = {
      {".mirn-Ab3xYz.tmp", File, true, true},
      {".mirn-000000.tmp", File, true, true},
      {".mirn-Ab3xYz.tmp.keep", File, true, false},
      {".mirn-Ab3xY.tmp", File, true, false},    // five characters
      {".mirn-Ab3xYz1.tmp", File, true, false},  // seven
      {".mirn-Ab3-Yz.tmp", File, true, false},   // not a letter or digit
      {".mirn-Ab3\xC3\xA9z.tmp", File, true, false},
      {"x.mirn-Ab3xYz.tmp", File, true, false},
      {".Mirn-Ab3xYz.tmp", File, true, false},
      {".mirn-Ab3xYz.TMP", File, true, false},
      {".tmpAb3xYz", File, true, false},  // the data folder's pattern, not a document's
      {"notes.md", File, true, false},
      {".mirn-NewOne.tmp", File, false, false},  // a save may still be writing it
      {".mirn-Folder.tmp", Folder, true, false},
      {".mirn-Link01.tmp", Link, true, false},
  };
  // The link's target must survive too, which is checked at the end.
  write_file(dir / "target.md", "the link's target");
  for (const auto& c : cases) {
    const fs::path p = dir / c.name;
    if (c.kind == File) write_file(p, "left over");
    if (c.kind == Folder) fs::create_directory(p);
    if (c.kind == Link) fs::create_symlink("target.md", p);
    if (c.old) {
      // Two minutes back has to count as stale, while a file written just now must not. NOFOLLOW
      // ages the link itself, so its age is not what spares it.
      timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << c.name;
    }
  }
  remove_stale_save_temporaries(dir.path());
  // symlink_status looks at the link itself. A plain exists would follow it and report on
  // target.md instead.
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(fs::symlink_status(dir / c.name)), c.removed) << c.name;
  EXPECT_EQ(read_file(dir / "target.md"), "the link's target");
  remove_stale_save_temporaries(dir / "missing-folder");  // nothing to list: nothing happens
}

TEST_F(SafeSaveTest, SixtyFourMebibytesIsTheLimit) {
  write_file(doc, "small");
  // Exactly kMaxDocumentBytes must still be accepted. The push_back further down makes it one byte
  // more, which must be refused.
  std::string big(kMaxDocumentBytes, 'a');
  big.back() = '\n';
  EXPECT_EQ(save(doc, big, std::string_view("small")), "no failure");
  EXPECT_EQ(stat_of(doc).st_size, static_cast<off_t>(kMaxDocumentBytes));
  EXPECT_EQ(read_file(doc), big);

  big.push_back('b');
  age(doc);
  // The reference is big without its last byte, which is just what the file holds, so only the
  // size can be the reason for the refusal.
  EXPECT_EQ(save(doc, big, std::string_view(big).substr(0, kMaxDocumentBytes)), kTooBig);
  // The limit holds for a new file as well, and no other.md may appear in the listing below.
  EXPECT_EQ(save(dir / "other.md", big, std::nullopt), kTooBig);
  EXPECT_EQ(stat_of(doc).st_size, static_cast<off_t>(kMaxDocumentBytes));
  EXPECT_EQ(stat_of(doc).st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

TEST_F(SafeSaveTest, BytesThatAreNoEncodingAreNotWritten) {
  // After the lone high surrogate come a lone low surrogate (DC00, big-endian), a UTF-16 text with
  // half a unit, and two UTF-8 lead bytes, E9 and C3, without the continuation bytes they need.
  const std::string refused[] = {
      bytes({0xFF, 0xFE, 0x00, 0xD8}),  // lone high surrogate
      bytes({0xFE, 0xFF, 0xDC, 0x00}), bytes({0xFE, 0xFF, 0x00}), bytes({0xE9}), "caf" + bytes({0xC3}),
  };
  write_file(doc, "before");
  for (const auto& r : refused) {
    // The reference matches the disk, so the refusal comes from the new content alone.
    EXPECT_EQ(save(doc, r, std::string_view("before")), kNotEncodable);
    EXPECT_EQ(save(dir / "new.md", r, std::nullopt), kNotEncodable);
  }
  EXPECT_EQ(read_file(doc), "before");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

// A FIFO where the document was (or as a Save As target) is neither waited
// on nor replaced.
TEST_F(SafeSaveTest, FifoOrDeviceIsNeverWaitedOnNorReplaced) {
  make_fifo(doc);
  // Opening a FIFO for reading normally blocks until a writer appears. The child's time limit
  // turns such a hang into a failed test instead of a stuck run.
  const std::string got = in_child_within(10, [&] {
    std::string out = failure_of([&] { check_on_disk(doc, std::string_view("as opened")); });
    out += "|" + failure_of([&] { check_on_disk("/dev/null", std::string_view("")); });
    out += "|" + save(doc, "mine", std::string_view("as opened"));
    // Without a reference there is no original to speak of, so the FIFO is refused as a
    // destination and not as an unavailable original.
    return out + "|" + save(doc, "mine", std::nullopt);
  });
  EXPECT_EQ(got, std::string(kUnavailable) + "|" + kUnavailable + "|" + kUnavailable + "|" + kNoDestination);
  // Still a FIFO after both saves, so no regular file was renamed over it.
  EXPECT_TRUE(S_ISFIFO(stat_of(doc).st_mode));
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"doc.md"});
}

TEST_F(SafeSaveTest, CheckOnDisk) {
  write_file(doc, "text");
  write_file(dir / "file.txt", "a regular file");
  fs::create_directory(dir / "folder.md");
  // Larger than any one piece read, differing only in the last byte.
  std::string large(1'000'003, 'L');
  write_file(dir / "large.md", large);
  std::string large_changed = large;
  large_changed.back() = 'M';
  // Files under /proc report no size but have content.
  const std::string release = read_file("/proc/sys/kernel/osrelease");
  // An empty text would make the shortened reference below throw, as substr(1) is out of range on
  // an empty view.
  ASSERT_FALSE(release.empty());
  // Without a reference only existence is asked, so even a folder gives "true". With one, the
  // content must match in full: "tex" and "text!" both fail against "text", one for being too
  // short and the other too long.
  struct Case {
    fs::path target;
    std::optional<std::string_view> reference;
    std::string want;  // "true", "false" or the refusal
  } cases[] = {
      {doc, std::nullopt, "true"},
      {dir / "missing.md", std::nullopt, "false"},
      {dir / "folder.md", std::nullopt, "true"},
      {doc, std::string_view("text"), "true"},
      {doc, std::string_view("text!"), kChangedOutside},
      {doc, std::string_view("tex"), kChangedOutside},
      {doc, std::string_view(""), kChangedOutside},
      {dir / "missing.md", std::string_view("text"), "false"},
      {dir / "folder.md", std::string_view("text"), kUnavailable},
      {dir / "large.md", std::string_view(large), "true"},
      {dir / "large.md", std::string_view(large_changed), kChangedOutside},
      {dir / "large.md", std::string_view(large).substr(1), kChangedOutside},
      {dir / "file.txt/doc.md", std::string_view("text"), "false"},  // a file on the way: nothing there
      {"/proc/sys/kernel/osrelease", std::string_view(release), "true"},
      {"/proc/sys/kernel/osrelease", std::string_view(release).substr(1), kChangedOutside},
      {"/proc/sys/kernel/osrelease", std::string_view(release + "x"), kChangedOutside},
      {"/dev/zero", std::string_view("\0\0\0", 3), kUnavailable},  // a device is no document
  };
  for (const auto& c : cases) {
    std::string got;
    // check_on_disk has three outcomes, true, false or a thrown Failure. Folding them into one
    // string lets a single table cover them all.
    try {
      got = check_on_disk(c.target, c.reference) ? "true" : "false";
    } catch (const Failure& f) {
      got = f.what();
    }
    EXPECT_EQ(got, c.want) << c.target << " " << (c.reference ? *c.reference : "(none)");
  }
}

}  // namespace
}  // namespace mirn
