// Exported files: the name the dialog proposes, the addresses it may answer,
// and writing through a temporary file against real folders.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cstring>
#include <regex>

#include "export/export_commands.h"
#include "export/export_file.h"
#include "files_support.h"

namespace {

using namespace mirn;
using namespace mirn::testing_files;

// These texts tell apart where an export stopped: no such folder, no file could be made in it, the
// bytes didn't fit, or the finished file couldn't take the final name.
const char* kUnavailable = "This destination is unavailable.";
const char* kCannotCreate = "Cannot create a file in this folder.";
const char* kNotWritten = "The export could not be written.";
const char* kNotReplaced = "The export could not be saved. Is the file open in another app?";

// Gives the failure text, or "no failure" when the write succeeds, so that both outcomes can be
// compared as strings.
std::string write(const fs::path& path, std::string_view bytes) {
  return failure_of([&] { write_export_file(path, bytes); });
}

// A matching extension in any case is removed and the wanted one added, so notes.HTML gives
// notes.html, while notes.html exported as pdf keeps both. Dots and spaces at the ends go, and
// characters such as a colon or a line break become "-". Reserved device names get "Untitled " in
// front, but only on an exact match: Lpt9 does, COM0 and COM10 don't.
TEST(ExportName, ProposedByTheDialog) {
  struct Case {
    const char* suggested;
    const char* ext;
    const char* want;
  } cases[] = {
      {"notes.html", "html", "notes.html"},
      {"notes.HTML", "html", "notes.html"},
      {"notes.pdf", "pdf", "notes.pdf"},
      {"notes.html", "pdf", "notes.html.pdf"},
      {"Untitled.html", "html", "Untitled.html"},
      {"", "html", "Untitled.html"},
      {".html", "html", "Untitled.html"},
      {"  spaced out . .html", "html", "spaced out.html"},
      {"dots....html", "html", "dots.html"},
      {"CON.html", "html", "Untitled CON.html"},
      {"con.html", "html", "Untitled con.html"},
      {"Lpt9.pdf", "pdf", "Untitled Lpt9.pdf"},
      {"COM0.html", "html", "COM0.html"},
      {"COM10.html", "html", "COM10.html"},
      {"CONSOLE.html", "html", "CONSOLE.html"},
      {"a:b?c*.html", "html", "a-b-c-.html"},
      {"line\nbreak.html", "html", "line-break.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_export_name(c.suggested, c.ext), c.want) << c.suggested;
}

// Scheme and host are compared without regard to case, and the host must be empty or exactly
// localhost; a longer name that merely starts with it is refused. The query and fragment are
// dropped and escapes decoded. An escaped zero byte is refused, as it would end the path early in
// a system call.
TEST(ExportAddress, OnlyLocalFileAddressesCount) {
  struct Case {
    const char* address;
    std::optional<fs::path> want;
  } cases[] = {
      {"file:///home/me/notes.html", fs::path("/home/me/notes.html")},
      {"file://localhost/home/me/a%20b.html", fs::path("/home/me/a b.html")},
      {"FILE://LocalHost/x.pdf", fs::path("/x.pdf")},
      {"file:///home/me/n.html?q=1#top", fs::path("/home/me/n.html")},
      {"file://server/share/notes.html", std::nullopt},
      {"file://localhost.example.com/notes.html", std::nullopt},
      {"file:notes.html", std::nullopt},
      {"file://", std::nullopt},
      {"https://example.com/notes.html", std::nullopt},
      {"smb://server/share/notes.html", std::nullopt},
      {"sftp://localhost/notes.html", std::nullopt},
      {"file:///home/me/a%00b.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(local_path_from_address(c.address), c.want) << c.address;
}

// The whole word has to match, so "letters" falls back to A4 like any unknown text.
TEST(ExportPaper, LetterInAnyCaseElseA4) {
  EXPECT_EQ(paper_from_text("letter"), Paper::Letter);
  EXPECT_EQ(paper_from_text("LETTER"), Paper::Letter);
  EXPECT_EQ(paper_from_text("a4"), Paper::A4);
  EXPECT_EQ(paper_from_text("legal"), Paper::A4);
  EXPECT_EQ(paper_from_text(""), Paper::A4);
  EXPECT_EQ(paper_from_text("letters"), Paper::A4);
}

// The person at the dialog, standing in for the GTK chooser that a unit test cannot show.
class AnsweringDialogs final : public Dialogs {
 public:
  DialogChoice answer;
  std::optional<SaveDialogRequest> asked;
  DialogChoice open_file(const std::string&, const std::vector<FileFilter>&) override { return {}; }
  DialogChoice save_file(const std::string&, const SaveDialogRequest& request) override {
    asked = request;
    return answer;
  }
};

TEST(ExportDialog, AsksWithOneFilterInTheDocumentsFolder) {
  AnsweringDialogs dialogs;
  dialogs.answer = {false, fs::path("/somewhere/chosen"), std::nullopt};
  // The chosen path stands as it is: no extension is added.
  EXPECT_EQ(export_dialog(dialogs, "doc-1", fs::path("/docs"), "CON.html", "Web page", "html"),
            fs::path("/somewhere/chosen"));
  ASSERT_TRUE(dialogs.asked);
  EXPECT_EQ(dialogs.asked->proposed_name, "Untitled CON.html");
  EXPECT_EQ(dialogs.asked->folder, fs::path("/docs"));
  ASSERT_EQ(dialogs.asked->filters.size(), 1u);
  EXPECT_EQ(dialogs.asked->filters[0].name, "Web page");
  EXPECT_EQ(dialogs.asked->filters[0].extensions, std::vector<std::string>{"html"});

  // A default choice means the dialog was cancelled. That gives an empty result and isn't an
  // error.
  dialogs.answer = {};
  EXPECT_EQ(export_dialog(dialogs, "doc-1", std::nullopt, "n.pdf", "PDF", "pdf"), std::nullopt);
  EXPECT_EQ(dialogs.asked->folder, std::nullopt);

  // The chooser may answer with an address and no path. %23 is decoded only after the address is
  // split, so the # becomes part of the name and doesn't start a fragment.
  dialogs.answer = {false, std::nullopt, "file://localhost/tmp/x%23.pdf"};
  EXPECT_EQ(export_dialog(dialogs, "doc-1", std::nullopt, "n.pdf", "PDF", "pdf"), fs::path("/tmp/x#.pdf"));
  for (const char* address : {"smb://server/x.pdf", "file://server/x.pdf"}) {
    dialogs.answer = {false, std::nullopt, address};
    EXPECT_EQ(failure_of([&] { export_dialog(dialogs, "doc-1", std::nullopt, "n.pdf", "PDF", "pdf"); }),
              "Choose a local destination.")
        << address;
  }
  // Not cancelled, yet with neither path nor address: there is nowhere to write, so this fails and
  // isn't treated as a cancel.
  dialogs.answer = {false, std::nullopt, std::nullopt};
  EXPECT_EQ(failure_of([&] { export_dialog(dialogs, "doc-1", std::nullopt, "n.pdf", "PDF", "pdf"); }),
            "Choose a local destination.");
}

class ExportFileTest : public ::testing::Test {
 protected:
  TempDir dir{"mirn-export"};
  // Built from dir, so it has to be declared after it.
  fs::path target = dir / "notes.html";
};

TEST_F(ExportFileTest, WritesAndReplacesWithoutLeavingATemporaryFile) {
  EXPECT_EQ(write(target, "<p>first</p>"), "no failure");
  EXPECT_EQ(read_file(target), "<p>first</p>");
  const auto first = stat_of(target);
  // Replaced whole, by a new file, with no comparison of what was there.
  write_file(target, "changed by someone else");
  EXPECT_EQ(write(target, "<p>second</p>"), "no failure");
  EXPECT_EQ(read_file(target), "<p>second</p>");
  // A different inode shows that a new file took over the name; writing into the old one would
  // have kept the number.
  EXPECT_NE(stat_of(target).st_ino, first.st_ino);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"notes.html"});
  EXPECT_EQ(write(dir / "empty.html", ""), "no failure");
  EXPECT_EQ(read_file(dir / "empty.html"), "");
}

TEST_F(ExportFileTest, DestinationsThatCannotTakeIt) {
  write_file(dir / "file.txt", "a regular file");
  fs::create_directories(dir / "folder.html/inside");
  struct Case {
    fs::path path;
    const char* want;
  } cases[] = {
      {"notes.html", kUnavailable},                           // no folder at all
      {dir / "missing/notes.html", kUnavailable},             // a folder that is not there
      {dir / "file.txt/notes.html", kUnavailable},            // a file where the folder should be
      {"/proc/mirn-surely-absent-3b9c.html", kCannotCreate},  // no file can be made there, not even by root
      {dir / "folder.html", kNotReplaced},                    // the name is a folder
  };
  // The bare name has no folder part. It's refused and not resolved against the working directory,
  // which the last line of the test confirms.
  for (const auto& c : cases) EXPECT_EQ(write(c.path, "<p>x</p>"), c.want) << c.path;
  EXPECT_TRUE(fs::is_directory(dir / "folder.html/inside"));
  EXPECT_EQ(read_file(dir / "file.txt"), "a regular file");
  // In the folder.html case the bytes could be written and only the final rename failed, so this
  // also shows that the temporary file was removed afterwards.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"file.txt", "folder.html"}));
  EXPECT_FALSE(fs::exists("notes.html"));
}

TEST_F(ExportFileTest, TooLargeIsRefusedBeforeAnythingIsWritten) {
  // One byte over the limit, the smallest size that must be refused.
  const std::string huge(kMaxExportBytes + 1, 'x');
  EXPECT_EQ(write(target, huge), "This export is too large to save.");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// A real read-only folder: a read-only bind mount in a private mount
// namespace of a child (root writes anywhere else), or, for another user, a
// folder without write permission.
TEST_F(ExportFileTest, ReadOnlyFolderKeepsTheExistingFile) {
  write_file(target, "the old export");
  // The mounts are made in a child, so they vanish with it and the parent still sees a writable
  // folder.
  const std::string got = in_child([&]() -> std::string {
    if (::getuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
      // The order matters. Making the tree private first keeps the later mounts from spreading to
      // the host. The folder is then bound onto itself to become a mount of its own, and only a
      // remount can make that bind read-only.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return std::string("skip: mount: ") + std::strerror(errno);
    } else if (::chmod(dir.path().c_str(), 0555) != 0) {
      return "skip: chmod";
    }
    return write(target, "<p>new</p>") + "|" + write(dir / "other.html", "<p>new</p>");
  });
  ::chmod(dir.path().c_str(), 0700);
  if (got.rfind("skip:", 0) == 0) GTEST_SKIP() << got;
  // Replacing the existing export fails just as a new name does, because the temporary file has to
  // be created in the same folder.
  EXPECT_EQ(got, std::string(kCannotCreate) + "|" + kCannotCreate);
  EXPECT_EQ(read_file(target), "the old export");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"notes.html"});
}

// A disk that fills up midway, as a file-size limit makes it for this process.
TEST_F(ExportFileTest, FullDiskKeepsTheExistingFileAndLeavesNoTemporary) {
  const std::string old(100000, 'o');
  write_file(target, old);
  const std::string got = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit of 8192 bytes is below the 50000 to be written, so the file can't be completed.
    // With SIGXFSZ ignored above, the write returns an error where it would otherwise kill the
    // child.
    rlimit lim{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    return write(target, std::string(50000, 'n'));
  });
  EXPECT_EQ(got, kNotWritten);
  // The old export is intact because the short write went to the temporary file, and the name is
  // switched only after all the bytes are in.
  EXPECT_EQ(read_file(target), old);
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"notes.html"});
}

}  // namespace
