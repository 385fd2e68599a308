// The versions a window's saves keep, through the commands the page calls:
// listed, read, forgotten and opened by the window's own document only, the
// writer's setting honoured, and a history of its own after Save As.
#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <string>
#include <vector>

#include "document_commands_fixture.h"
#include "files/data_folder.h"
#include "files/drafts.h"
#include "files/history.h"
#include "files/identity.h"
#include "files/kept_copies.h"
#include "files_support.h"
#include "shell/version_commands.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using testing_files::EnvScope;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Answers a save dialog with the next queued path and throws when a dialog opens that the test did
// not prepare for, so a command that asks at the wrong moment cannot pass for one that did not
// ask.
class ScriptedSaveDialog : public Dialogs {
 public:
  // Used front first and once each, so a path has to be pushed before the save that asks for it.
  std::deque<fs::path> answers;
  DialogChoice open_file(const std::string&, const std::vector<FileFilter>&) override {
    throw std::runtime_error("no open dialog expected");
  }
  DialogChoice save_file(const std::string&, const SaveDialogRequest&) override {
    if (answers.empty()) throw std::runtime_error("no save dialog expected");
    DialogChoice c{false, answers.front()};
    answers.pop_front();
    return c;
  }
};

// Sends requests to the real commands, with the scripted dialog in place of one a person would
// answer. The base SetUp runs before the version commands are registered, because registering uses
// the fixture's dispatcher and registry.
struct VersionsTest : DocumentCommandsTest {
  ScriptedSaveDialog scripted;
  Dialogs& dialogs() override { return scripted; }

  void SetUp() override {
    DocumentCommandsTest::SetUp();
    register_version_commands(dispatcher, *registry, windows);
  }

  // The document travels as the raw body and the options as headers: x-save-as brings up the
  // dialog, x-keep-versions carries the writer's setting.
  Answer save(const std::string& label, std::string_view bytes, Headers headers = {}) {
    return run(Request{"save_document", label, "application/octet-stream", Bytes(bytes.begin(), bytes.end()),
                       std::move(headers)});
  }
  // The text is on disk before the window opens, so it is what the first save replaces. This
  // overload hides the base's one-argument window_with, which is why the call below has to be
  // qualified.
  std::string window_with(const fs::path& file, const std::string& text) {
    write_file(file, text);
    return DocumentCommandsTest::window_with(file);
  }
  // The listed versions' ids, newest first.
  std::vector<std::string> ids(const std::string& label) {
    const Answer a = call("list_versions", label);
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.text;
    std::vector<std::string> out;
    for (const auto& v : a.json) out.push_back(v.at("id").get<std::string>());
    return out;
  }
  std::string version(const std::string& label, const std::string& id) {
    const Answer a = call("read_version", label, Json{{"id", id}});
    EXPECT_EQ(a.kind, Answer::Kind::Bytes) << a.text;
    // Without bytes, the answer's text comes back in angle brackets, so a failed comparison shows
    // the reason and an empty optional is not read.
    return a.bytes ? *a.bytes : "<" + a.text + ">";
  }
};

TEST_F(VersionsTest, EverySaveKeepsWhatItReplacedListedNewestFirstAndReadExactly) {
  // The CRLF endings matter: a version with its line ends converted would differ in both size and
  // text from what was replaced.
  const std::string first("# Notes\r\nfirst, with CRLF\r\n");
  const std::string label = window_with(docs / "notes.md", first);
  EXPECT_TRUE(ids(label).empty()) << "nothing is kept before a save";
  ASSERT_EQ(save(label, "second").kind, Answer::Kind::Json);
  ASSERT_EQ(save(label, "third").kind, Answer::Kind::Json);
  // Three saves leave two versions: the first keeps the opening text, the next keeps "second", and
  // this one finds its own bytes already in the file.
  ASSERT_EQ(save(label, "third").kind, Answer::Kind::Json) << "the same bytes again replace nothing";

  const Answer listed = call("list_versions", label);
  ASSERT_EQ(listed.json.size(), 2u) << listed.json.dump();
  EXPECT_EQ(listed.json[0].at("size"), 6) << "second";
  EXPECT_EQ(listed.json[1].at("size"), first.size());
  // Not strictly greater, since two quick saves can carry the same time.
  EXPECT_GE(listed.json[0].at("savedMs").get<std::int64_t>(), listed.json[1].at("savedMs").get<std::int64_t>());
  const auto list = ids(label);
  EXPECT_EQ(version(label, list[0]), "second");
  EXPECT_EQ(version(label, list[1]), first);
  EXPECT_EQ(read_file(docs / "notes.md"), "third");
}

TEST_F(VersionsTest, OnlyAnIdTheListGaveForThisWindowsDocumentIsRead) {
  const std::string label = window_with(docs / "a.md", "a one");
  ASSERT_EQ(save(label, "a two").kind, Answer::Kind::Json);
  const std::string other = window_with(docs / "b.md", "b one");
  ASSERT_EQ(save(other, "b two").kind, Answer::Kind::Json);
  const std::string mine = ids(label).at(0);
  const std::string theirs = ids(other).at(0);
  // A document's versions lie in a folder named by its path key, which lets the test place a file
  // there that was not kept as a version.
  const fs::path folder = history_folder() / path_key(docs / "a.md");
  write_file(folder / ".mirn-a1b2c3.tmp", "half");

  // Near misses, among them the full path of a version that does exist, a climb into the other
  // document's folder, a well-shaped name that was not listed, and a real id with a newline added.
  // Only the bare id from the list may pass.
  const std::string refused[] = {
      "",
      theirs,  // another document's version, even with a name like a version's
      "source.txt",
      ".mirn-a1b2c3.tmp",
      "../" + path_key(docs / "b.md") + "/" + theirs,
      (folder / mine).string(),
      "20000101-000000-000.md",
      mine + "\n",
  };
  for (const auto& id : refused) {
    const Answer a = call("read_version", label, Json{{"id", id}});
    EXPECT_EQ(a.kind, Answer::Kind::Error) << id;
    EXPECT_EQ(a.text, "That version is not one Mirn kept.") << id;
  }
  // The same id without additions still reads, so the refusals above came from the form of the ids
  // and not from a missing version.
  EXPECT_EQ(version(label, mine), "a one");

  // A window without a file has no versions, whatever it asks for.
  const std::string untitled = registry->open_window({});
  registry->window_boot(untitled);
  EXPECT_TRUE(ids(untitled).empty());
  EXPECT_EQ(call("read_version", untitled, Json{{"id", mine}}).text, "This document has no file yet.");
  EXPECT_EQ(call("forget_versions", untitled).text, "This document has no file yet.");
  // A request that lacks the id field is Refused as malformed, while an id that is present but
  // unknown gives an Error.
  EXPECT_EQ(call("read_version", label, Json{{"name", mine}}).kind, Answer::Kind::Refused) << "no id";
}

TEST_F(VersionsTest, ForgettingRemovesTheVersionsAndNeitherDraftsNorKeptCopies) {
  const fs::path doc = docs / "story.md";
  const std::string label = window_with(doc, "one");
  ASSERT_EQ(save(label, "two").kind, Answer::Kind::Json);
  ASSERT_EQ(save(label, "three").kind, Answer::Kind::Json);
  // The draft and the kept copy must exist before forgetting, or finding them afterwards would
  // prove nothing.
  ASSERT_EQ(run(Request{"draft_save", label, "application/octet-stream", Bytes{'d'}, {}}).kind, Answer::Kind::Json);
  const Answer kept = run(Request{"keep_mine", label, "application/octet-stream", Bytes{'m'}, {}});
  ASSERT_EQ(kept.kind, Answer::Kind::Json) << kept.text;
  const std::string other = window_with(docs / "other.md", "x");
  ASSERT_EQ(save(other, "y").kind, Answer::Kind::Json);
  ASSERT_EQ(ids(label).size(), 2u);

  const Answer forgot = call("forget_versions", label);
  ASSERT_EQ(forgot.kind, Answer::Kind::Json) << forgot.text;
  EXPECT_TRUE(ids(label).empty());
  // The document's folder goes too, not just the files in it.
  EXPECT_FALSE(fs::exists(history_folder() / path_key(doc)));
  EXPECT_EQ(ids(other).size(), 1u) << "another document's versions stay";
  // A draft for a document with a file is found under "f-" followed by the path key.
  EXPECT_EQ(read_draft("f-" + path_key(doc)).bytes, "d");
  // keep_mine answered with the copy's path as text, which has to be turned back into a path
  // before the file can be read.
  EXPECT_EQ(read_file(path_from_lossless_text(kept.json.get<std::string>())), "m");
  EXPECT_EQ(read_file(doc), "three");

  // Keeping goes on at the next save.
  ASSERT_EQ(save(label, "four").kind, Answer::Kind::Json);
  ASSERT_EQ(ids(label).size(), 1u);
  // Forgetting left the file at "three", so that is what this save replaces and keeps.
  EXPECT_EQ(version(label, ids(label)[0]), "three");
}

TEST_F(VersionsTest, TheWritersSettingTurnsKeepingOffForThatSave) {
  struct Case {
    const char* header;  // nullptr: the header is not sent
    bool kept;
  };
  // Only "0" turns keeping off. A missing header or an unknown value such as "no" still keeps, so
  // an unclear setting does not cost the writer a version.
  const Case cases[] = {{"0", false}, {"1", true}, {nullptr, true}, {"no", true}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file, doc0.md to doc3.md, so its count of versions starts at zero.
    const fs::path doc = docs / ("doc" + std::to_string(n++) + ".md");
    const std::string label = window_with(doc, "before");
    Headers h;
    if (c.header) h.emplace_back("x-keep-versions", c.header);
    ASSERT_EQ(save(label, "after", h).kind, Answer::Kind::Json);
    EXPECT_EQ(read_file(doc), "after") << "the save itself always happens";
    EXPECT_EQ(ids(label).size(), c.kept ? 1u : 0u) << (c.header ? c.header : "none");
  }
}

TEST_F(VersionsTest, SaveAsToANewNameStartsANewHistoryAndLeavesTheOld) {
  const fs::path old_name = docs / "draft.md";
  const std::string label = window_with(old_name, "v1");
  ASSERT_EQ(save(label, "v2").kind, Answer::Kind::Json);
  ASSERT_EQ(ids(label).size(), 1u);

  const fs::path new_name = docs / "final.md";
  scripted.answers.push_back(new_name);
  ASSERT_EQ(save(label, "v3", {{"x-save-as", "1"}}).kind, Answer::Kind::Json);
  EXPECT_TRUE(ids(label).empty()) << "nothing was replaced under the new name";
  // The old name is left as it was: the file holds "v2" and its one version "v1", because "v3" was
  // written elsewhere.
  ASSERT_EQ(list_versions(old_name).size(), 1u);
  EXPECT_EQ(read_file(list_versions(old_name)[0].path), "v1");
  EXPECT_EQ(read_file(old_name), "v2");

  ASSERT_EQ(save(label, "v4").kind, Answer::Kind::Json);
  ASSERT_EQ(ids(label).size(), 1u);
  // The window now belongs to final.md, so saving "v4" keeps "v3" there and adds nothing under
  // draft.md.
  EXPECT_EQ(version(label, ids(label)[0]), "v3");
  EXPECT_EQ(list_versions(old_name).size(), 1u);

  // Save As over another existing file keeps that file's bytes in its own history.
  const fs::path taken = docs / "taken.md";
  write_file(taken, "someone else's");
  scripted.answers.push_back(taken);
  ASSERT_EQ(save(label, "v5", {{"x-save-as", "1"}}).kind, Answer::Kind::Json);
  ASSERT_EQ(ids(label).size(), 1u);
  EXPECT_EQ(version(label, ids(label)[0]), "someone else's");
}

TEST_F(VersionsTest, AVersionThatCannotBeKeptNeverStopsTheSaveAndIsToldOnce) {
  const std::string label = window_with(docs / "full.md", "one");
  ASSERT_TRUE(make_data_subfolder(data_folder()));
  // Something in the way of the history folder, as a full disk would be.
  write_file(history_folder(), "in the way");
  // A plain file stands where a folder is needed, so keeping fails while the document itself can
  // still be written. The save must succeed and carry the failure only as a notice.
  const Answer first = save(label, "two");
  ASSERT_EQ(first.kind, Answer::Kind::Json) << first.text;
  EXPECT_EQ(read_file(docs / "full.md"), "two");
  const std::string notice = first.json.value("notice", "");
  // rfind with position 0 can match only at the start, so this is a prefix test; the reason that
  // follows is left open.
  EXPECT_EQ(notice.rfind("Mirn could not keep the previous version: ", 0), 0u) << notice;
  const Answer second = save(label, "three");
  ASSERT_EQ(second.kind, Answer::Kind::Json) << second.text;
  EXPECT_EQ(read_file(docs / "full.md"), "three");
  // The obstacle is still there and the version is lost again, yet the notice is absent
  // altogether, not merely empty.
  EXPECT_FALSE(second.json.contains("notice")) << "told once";
}

TEST_F(VersionsTest, TheCopyADiskChangeKeptIsReadOnlyForItsOwnDocument) {
  const fs::path doc = docs / "watched.md";
  const std::string label = window_with(doc, "mine");
  // Both copies are made directly with keep_copy, so the test needs no real change on disk to be
  // noticed.
  const fs::path copy = keep_copy(doc, "theirs\r\n", "disk");
  const fs::path elsewhere = keep_copy(docs / "other.md", "other", "disk");
  // Unlike read_version, which takes a bare id, read_copy wants the full path, so the right file
  // name alone is refused. So are another document's real copy, reached directly or through "..",
  // the document itself, and the same name under the history folder.
  const std::string refused[] = {
      elsewhere.string(),
      (copy.parent_path() / "source.txt").string(),
      (copy.parent_path() / ".." / path_key(docs / "other.md") / elsewhere.filename()).string(),
      doc.string(),
      copy.filename().string(),
      (history_folder() / path_key(doc) / copy.filename()).string(),
  };
  for (const auto& p : refused) {
    const Answer a = call("read_copy", label, Json{{"path", p}});
    EXPECT_EQ(a.kind, Answer::Kind::Error) << p;
    EXPECT_EQ(a.text, "That copy is not one Mirn kept.") << p;
  }
  // The path goes out in the lossless text form, since JSON carries text and not a native path.
  const Answer read = call("read_copy", label, Json{{"path", lossless_path_text(copy)}});
  ASSERT_EQ(read.kind, Answer::Kind::Bytes) << read.text;
  EXPECT_EQ(*read.bytes, "theirs\r\n");
}

TEST_F(VersionsTest, AVersionOpensAsTheUntitledDocumentOfANewWindow) {
  // A two-byte UTF-16 little-endian mark and three letters of two bytes each make 8. The length is
  // spelled out because the string would otherwise stop at the first NUL.
  const std::string utf16(
      "\xFF\xFE"
      "o\0l\0d\0",
      8);
  const std::string label = window_with(docs / "letter.txt", utf16);
  ASSERT_EQ(save(label, std::string("\xFF\xFE"
                                    "n\0",
                                    4))
                .kind,
            Answer::Kind::Json);
  const std::string id = ids(label).at(0);
  // Counted before opening, because the version reaches the new window by way of a draft.
  const std::size_t drafts_before = list_drafts().size();

  const Answer opened = call("open_version", label, Json{{"id", id}});
  ASSERT_EQ(opened.kind, Answer::Kind::Json) << opened.text;
  ASSERT_FALSE(windows.calls.empty());
  // The window double records an opening as "open " plus the label, so cutting the prefix leaves
  // the new window's label.
  const std::string fresh = windows.calls.back().substr(std::string("open ").size());
  ASSERT_NE(fresh, label);
  const BootPayload boot = registry->window_boot(fresh);
  EXPECT_FALSE(boot.path) << "untitled";
  // An ASSERT, since the lines below dereference restore.
  ASSERT_TRUE(boot.restore);
  EXPECT_TRUE(boot.take_restore);
  EXPECT_FALSE(boot.restore->path);
  // The extension comes from letter.txt, but the name does not, so the new document is not taken
  // for the old file.
  EXPECT_EQ(boot.restore->name, "Untitled.txt");
  EXPECT_EQ(to_json(boot).value("takeRestore", false), true);
  EXPECT_EQ(list_drafts().size(), drafts_before + 1);
  // The new window fetches the draft by the id from its boot payload, and must get all 8 bytes,
  // mark and NULs included.
  const Answer taken = call("draft_take", fresh, Json{{"id", boot.restore->id}});
  ASSERT_EQ(taken.kind, Answer::Kind::Bytes) << taken.text;
  EXPECT_EQ(*taken.bytes, utf16);

  // Bytes that are no text open nothing.
  const std::string other = window_with(docs / "odd.md", "text");
  // Put straight into the history to skip the save. 0xC3 opens a two-byte UTF-8 sequence, but 0x28
  // cannot continue one, so the bytes do not decode.
  ASSERT_TRUE(keep_version(docs / "odd.md", "\xC3\x28 not UTF-8"));
  const std::size_t calls_before = windows.calls.size();
  const Answer refused = call("open_version", other, Json{{"id", ids(other).at(0)}});
  EXPECT_EQ(refused.kind, Answer::Kind::Error);
  EXPECT_EQ(refused.text, "This file is not UTF-8 or UTF-16. It has not been changed.");
  // An unchanged count means the refusal came before a window was opened.
  EXPECT_EQ(windows.calls.size(), calls_before);
  EXPECT_EQ(call("open_version", label, Json{{"id", "nope.md"}}).text, "That version is not one Mirn kept.");
}

}  // namespace
}  // namespace mirn
