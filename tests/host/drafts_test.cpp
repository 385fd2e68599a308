// Drafts of unsaved edits, the copies kept before a version is replaced, and
// the commands and start-up steps that use them, on real files.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "document_commands_fixture.h"
#include "files/data_folder.h"
#include "files/drafts.h"
#include "files/identity.h"
#include "files/kept_copies.h"
#include "files_support.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing_files::EnvScope;
using testing_files::failure_of;
using testing_files::names_in;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

// Throws from both dialogs, so a command that asks for one can't carry on with a made-up choice.
class NoDialogs : public Dialogs {
 public:
  DialogChoice open_file(const std::string&, const std::vector<FileFilter>&) override {
    throw std::runtime_error("no dialog expected");
  }
  DialogChoice save_file(const std::string&, const SaveDialogRequest&) override {
    throw std::runtime_error("no dialog expected");
  }
};

struct DraftsTest : DocumentCommandsTest {
  // SetUp reaches this member through dialogs(), by which time the whole fixture is constructed. A
  // call from the base constructor would find neither the member nor the override.
  NoDialogs none;
  Dialogs& dialogs() override { return none; }

  // Asks for the data folder on each call instead of storing the path, because SetUp redirects
  // XDG_DATA_HOME after the members have been built.
  fs::path drafts() const { return data_folder() / "drafts"; }

  // Takes the registry lock because commands running on the pool may use the same table. at()
  // throws for a label that has no entry, so call this only for an open window.
  std::string draft_id_of(const std::string& label) {
    std::lock_guard lock(shell.registry_lock);
    return shell.registry.at(label).draft_id;
  }
  static std::string bytes_of(const Answer& a) { return a.bytes ? *a.bytes : "<no bytes>"; }
};

// The name comes last here so that it can have a default; DraftMeta itself takes it before the
// time.
DraftMeta meta(std::string id, std::optional<std::string> path, std::uint64_t ms, std::string name = "n.md") {
  return DraftMeta{std::move(id), std::move(path), std::move(name), ms};
}

// ---- the draft store ----

TEST_F(DraftsTest, ASecondDraftReplacesTheFirstAndTheRecordIsCompact) {
  write_draft(meta("u-5-1", std::nullopt, 7, "First.md"), "one");
  // The same id with a different path, name and time, so both files of the draft have to change
  // together.
  write_draft(meta("u-5-1", "/d/a.md", 9, "Second.md"), "two");
  // An exact set, so a leftover temporary file or a second generation of the draft would fail
  // here.
  EXPECT_EQ(names_in(drafts()), (std::set<std::string>{"u-5-1.draft", "u-5-1.json"}));
  EXPECT_EQ(read_file(drafts() / "u-5-1.draft"), "two");
  // Compared as text, which pins the key order and the lack of spaces as well as the values.
  EXPECT_EQ(read_file(drafts() / "u-5-1.json"), R"({"id":"u-5-1","path":"/d/a.md","name":"Second.md","savedMs":9})");
  const Draft d = read_draft("u-5-1");
  EXPECT_EQ(d.bytes, "two");
  EXPECT_EQ(d.meta.path, "/d/a.md");
  EXPECT_EQ(d.meta.name, "Second.md");
  EXPECT_EQ(d.meta.saved_ms, 9u);
}

// Zero bytes are a draft in their own right: a user may have deleted all the text, and that must
// not look the same as having no draft.
TEST_F(DraftsTest, AnEmptyDraftIsStoredReadAndListed) {
  write_draft(meta("u-1-1", std::nullopt, 1), "");
  EXPECT_TRUE(fs::exists(drafts() / "u-1-1.draft"));
  EXPECT_EQ(read_draft("u-1-1").bytes, "");
  const auto listed = list_drafts();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "u-1-1");
}

// The path may be absent or null, but id, name and savedMs must be there with the right type.
// savedMs has to be a whole number from 0 up, so -1, 1.5 and "3" all fail. The last record lacks
// its closing brace and isn't JSON at all.
TEST_F(DraftsTest, RecordsAreReadStrictly) {
  struct Case {
    const char* record;
    const char* outcome;  // "ok" or the failure text
  };
  const Case cases[] = {
      {R"({"id":"d","name":"n","savedMs":3})", "ok"},
      {R"({"id":"d","path":null,"name":"n","savedMs":3})", "ok"},
      {R"({"id":"d","path":"/x.md","name":"n","savedMs":0})", "ok"},
      {R"({"id":"d","path":"/x.md","name":"n"})", "The unsaved changes could not be read."},
      {R"({"id":"d","path":null,"savedMs":3})", "The unsaved changes could not be read."},
      {R"({"path":null,"name":"n","savedMs":3})", "The unsaved changes could not be read."},
      {R"({"id":5,"name":"n","savedMs":3})", "The unsaved changes could not be read."},
      {R"({"id":"d","path":7,"name":"n","savedMs":3})", "The unsaved changes could not be read."},
      {R"({"id":"d","name":"n","savedMs":-1})", "The unsaved changes could not be read."},
      {R"({"id":"d","name":"n","savedMs":1.5})", "The unsaved changes could not be read."},
      {R"({"id":"d","name":"n","savedMs":"3"})", "The unsaved changes could not be read."},
      {R"(["d","n",3])", "The unsaved changes could not be read."},
      {R"({"id":"d","name":"n","savedMs":3)", "The unsaved changes could not be read."},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty folder, so the count of listed drafts below speaks for this
    // record alone.
    fs::remove_all(drafts());
    // The bytes are present and readable in every case, which leaves the record as the one
    // possible cause of a failure.
    write_data_file(drafts() / "d.draft", "text");
    write_data_file(drafts() / "d.json", c.record);
    const bool ok = std::string(c.outcome) == "ok";
    if (ok) {
      EXPECT_EQ(read_draft("d").bytes, "text") << c.record;
    } else {
      EXPECT_EQ(failure_of([] { read_draft("d"); }), c.outcome) << c.record;
    }
    // Listing drops a bad record without an error, while read_draft reports it. One damaged draft
    // therefore can't stop start-up from finding the others.
    EXPECT_EQ(list_drafts().size(), ok ? 1u : 0u) << c.record;
  }
  // a record without a path is an untitled draft
  fs::remove_all(drafts());
  write_data_file(drafts() / "d.draft", "text");
  write_data_file(drafts() / "d.json", R"({"id":"d","name":"n","savedMs":3})");
  EXPECT_FALSE(read_draft("d").meta.path.has_value());
}

TEST_F(DraftsTest, MissingOrUndecodableDraftFiles) {
  EXPECT_EQ(failure_of([] { read_draft("nothing"); }), "The unsaved changes could not be found.");

  // A record whose bytes are missing counts as no draft: reading it gives the same text as an
  // unknown id, and the list leaves it out.
  write_data_file(drafts() / "lone.json", R"({"id":"lone","path":null,"name":"n","savedMs":3})");
  EXPECT_EQ(failure_of([] { read_draft("lone"); }), "The unsaved changes could not be found.");
  EXPECT_TRUE(list_drafts().empty());

  // 0x80 is a UTF-8 continuation byte with no lead byte before it. write_draft stores it
  // unchecked, and the decoding failure shows only on reading.
  write_draft(meta("bad", std::nullopt, 1), "a\x80z");
  EXPECT_EQ(failure_of([] { read_draft("bad"); }), "This file is not UTF-8 or UTF-16. It has not been changed.");
}

TEST_F(DraftsTest, UnsafeIdsTouchNothing) {
  // One character over the longest id allowed; the next one is exactly at the limit of 80.
  const std::string long_id(81, 'a');
  const std::string longest(80, 'a');
  // Files an unchecked id would reach.
  fs::create_directories(drafts() / "a");
  // Each entry is what a bad id would name once an extension is added to it: "../x" climbs into
  // the data folder, "a/b" goes down into a subfolder, and the empty id gives ".draft" and
  // ".json".
  const std::vector<fs::path> victims = {
      data_folder() / "x.draft",
      data_folder() / "x.json",
      drafts() / "a.b.draft",
      drafts() / "a.b.json",
      drafts() / "a" / "b.draft",
      drafts() / "a" / "b.json",
      drafts() / (long_id + ".draft"),
      drafts() / (long_id + ".json"),
      drafts() / "x y.draft",
      drafts() / ".draft",
      drafts() / ".json",
  };
  for (const auto& v : victims) write_file(v, "keep");

  // The long id goes in as a C string so that all the elements of the list have one type.
  for (const std::string id : {"../x", "a.b", "a/b", long_id.c_str(), "x y", "", "é"}) {
    EXPECT_FALSE(is_valid_draft_id(id)) << id;
    EXPECT_EQ(failure_of([&] { write_draft(meta(id, std::nullopt, 1), "new"); }), "Invalid draft.") << id;
    EXPECT_EQ(failure_of([&] { read_draft(id); }), "Invalid draft.") << id;
    // Deleting with a bad id is quiet where writing and reading fail, so only the check of the
    // files below can show that it removed nothing.
    delete_draft(id);
    // No window called doc-9 has been opened. The command needs no entry for its caller, and it
    // answers null for a bad id just as it does after a real removal.
    const Answer a = call("draft_delete", "doc-9", Json{{"id", id}});
    EXPECT_EQ(a.kind, Answer::Kind::Json) << id << ": " << a.text;
    EXPECT_TRUE(a.json.is_null()) << id;
    for (const auto& v : victims) EXPECT_EQ(read_file(v), "keep") << id << " touched " << v;
  }

  // the longest valid id is an ordinary draft
  write_draft(meta(longest, std::nullopt, 1), "ok");
  EXPECT_EQ(read_draft(longest).bytes, "ok");
  delete_draft(longest);
  EXPECT_FALSE(fs::exists(drafts() / (longest + ".draft")));
  EXPECT_FALSE(fs::exists(drafts() / (longest + ".json")));
}

TEST_F(DraftsTest, ListingIsOldestFirstAndSkipsWhatIsNotADraft) {
  write_draft(meta("late", "/d/late.md", 300), "l");
  write_draft(meta("early", std::nullopt, 100), "e");
  write_draft(meta("mid-a", "/d/mid.md", 200), "m");
  write_draft(meta("mid-b", std::nullopt, 200), "m");
  // not drafts: another extension, a record with an invalid id, bytes without a record
  write_data_file(drafts() / "stray.json.bak", R"({"id":"stray","name":"n","savedMs":1})");
  write_data_file(drafts() / "stray.draft", "s");
  // The file name would make a valid id, but the one inside the record doesn't. The inner id is
  // what later calls would use to build paths, so it decides.
  write_data_file(drafts() / "odd.json", R"({"id":"../odd","name":"n","savedMs":1})");
  write_data_file(drafts() / "orphan.draft", "o");

  const auto listed = list_drafts();
  std::vector<std::string> ids;
  for (const auto& d : listed) ids.push_back(d.id);
  // Stops the test on a wrong count, because the lines below index into ids and take its front and
  // back.
  ASSERT_EQ(ids.size(), 4u) << ::testing::PrintToString(ids);
  EXPECT_EQ(ids.front(), "early");
  EXPECT_EQ(ids.back(), "late");
  // Both were saved at 200, and the order between equal times is left open, so they are compared
  // as a set.
  EXPECT_EQ((std::set<std::string>{ids[1], ids[2]}), (std::set<std::string>{"mid-a", "mid-b"}));
  EXPECT_EQ(listed.back().path, "/d/late.md");
}

// A FIFO in the drafts folder would hold start-up for ever if it were waited on.
TEST_F(DraftsTest, FifosInTheDraftsFolderAreSkippedWithoutWaiting) {
  write_draft(meta("good", std::nullopt, 5), "kept");
  fs::create_directories(drafts());
  testing_files::make_fifo(drafts() / "piped.json");
  // Here the record is an ordinary file and only the bytes are a FIFO, so the second open needs
  // the same guard as the first.
  write_data_file(drafts() / "bytes-piped.json", R"({"id":"bytes-piped","name":"n","savedMs":1})");
  testing_files::make_fifo(drafts() / "bytes-piped.draft");
  // Runs in a child with a time limit: a call that waits for a writer on the FIFO then fails this
  // test and doesn't hang the whole run.
  const std::string got = testing_files::in_child_within(10, [] {
    std::string out;
    for (const auto& d : list_drafts()) out += d.id + " ";
    return out + "| " + failure_of([] { read_draft("piped"); }) + " | " + failure_of([] { read_draft("bytes-piped"); });
  });
  EXPECT_EQ(got, "good | The unsaved changes could not be found. | The unsaved changes could not be found.");
}

// ---- start-up with leftover drafts ----

TEST_F(DraftsTest, ADraftForAFileOnTheCommandLineOpensOneWindow) {
  write_file(docs / "a.md", "a");
  write_file(docs / "b.md", "b");
  const std::string a = path_text(docs / "a.md");
  // The id of a draft for a file is "f-" followed by the key of its path, the same id that a
  // window holding the file uses when it saves.
  write_draft(meta("f-" + path_key(docs / "a.md"), a, 50, "a.md"), "a, edited");
  // a.md is named twice, once relative to docs and once in full, and it has a draft as well. All
  // three must come down to one window. The draft is opened before the arguments, which is why
  // a.md gets doc-0 although b.md is named first.
  registry->start({"b.md", "a.md", (docs / "a.md").string()}, docs.string());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"open doc-0", "open doc-1"}));

  const BootPayload first = registry->window_boot("doc-0");
  EXPECT_EQ(first.path, a);
  ASSERT_TRUE(first.restore.has_value());
  // Compares the whole record through its JSON text, so a field lost on the way to the page would
  // show.
  EXPECT_EQ(to_json(*first.restore).dump(), to_json(meta("f-" + path_key(docs / "a.md"), a, 50, "a.md")).dump());
  EXPECT_FALSE(first.startup);

  const BootPayload second = registry->window_boot("doc-1");
  EXPECT_EQ(second.path, path_text(docs / "b.md"));
  EXPECT_FALSE(second.restore.has_value());
}

// A reload or a crashed web process boots the page again: it must get back
// the file the host holds for the window and its draft, never an empty
// document whose save would land in that file.
TEST_F(DraftsTest, APageThatStartsAgainGetsItsDocumentAndDraftBack) {
  write_file(docs / "a.md", "on disk");
  const std::string label = window_with(docs / "a.md");
  ASSERT_EQ(raw("draft_save", label, "on disk, edited", {{"x-name", "a.md"}}).kind, Answer::Kind::Json);

  // window_with has already booted this window once, so this is its second boot, sent the way a
  // page sends it. The direct call below is the third. Booting must not use up the path or the
  // offer to restore.
  const Answer again = call("window_boot", label);
  ASSERT_EQ(again.kind, Answer::Kind::Json) << again.text;
  const BootPayload boot = registry->window_boot(label);
  EXPECT_EQ(again.json.value("path", ""), path_text(docs / "a.md"));
  EXPECT_EQ(boot.path, path_text(docs / "a.md"));
  ASSERT_TRUE(boot.restore.has_value());
  // The offer must carry the id the window now holds; with another id, later saves would go to a
  // different draft than the one restored.
  EXPECT_EQ(boot.restore->id, draft_id_of(label));
  EXPECT_EQ(read_draft(boot.restore->id).bytes, "on disk, edited");
  EXPECT_FALSE(boot.startup);

  // An untitled window with nothing drafted starts again as it was: empty, no offer.
  const std::string fresh = booted_window();
  const BootPayload empty = registry->window_boot(fresh);
  EXPECT_FALSE(empty.path.has_value());
  EXPECT_FALSE(empty.restore.has_value());
}

// A large draft is written on a worker: the main thread (which runs the
// dispatch) is free again at once, and one window's calls keep their order,
// so a removal sent after a draft is never overtaken by it.
TEST_F(DraftsTest, DraftsAreWrittenOffTheMainThreadInTheirWindowsOrder) {
  write_file(docs / "a.md", "on disk");
  const std::string label = window_with(docs / "a.md");
  // About 60 MiB, large enough for the write to take a while. A removal that didn't wait its turn
  // would have time to finish first.
  const std::string big(60u << 20, 'x');
  std::promise<std::thread::id> saved, discarded;
  // Sent straight to the dispatcher, because run() would wait for the first answer before the
  // second request could be sent and nothing would be left to order.
  dispatcher.dispatch(
      Request{"draft_save", label, "application/octet-stream", Bytes(big.begin(), big.end()), {{"x-name", "a.md"}}},
      [&](Answer a) {
        EXPECT_EQ(a.kind, Answer::Kind::Json) << a.text;
        saved.set_value(std::this_thread::get_id());
      });
  // The pool has two workers, so a free one could take this at once. Only the order kept for each
  // window holds it back until the save is done.
  dispatcher.dispatch(Request{"draft_discard", label, "application/json", Bytes{'{', '}'}, {}}, [&](Answer a) {
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.text;
    discarded.set_value(std::this_thread::get_id());
  });
  // The callback runs on the thread that did the work, so its id tells a worker from the thread
  // that dispatched.
  EXPECT_NE(saved.get_future().get(), std::this_thread::get_id()) << "written on the dispatching thread";
  EXPECT_NE(discarded.get_future().get(), std::this_thread::get_id());
  // Had the removal run first, the save would have left its draft behind and the list would hold
  // one entry.
  EXPECT_TRUE(list_drafts().empty());
}

TEST_F(DraftsTest, AnUntitledDraftWithoutArgumentsOpensOnlyItsWindow) {
  write_draft(meta("u-9-3", std::nullopt, 40, "Untitled.md"), "lost words");
  // "-v" opens no window for a file, so this start has only the draft to show. No empty window may
  // be added beside it.
  registry->start({"-v"}, docs.string());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"open doc-0"}));
  const BootPayload boot = registry->window_boot("doc-0");
  EXPECT_FALSE(boot.path.has_value());
  EXPECT_FALSE(boot.startup);
  ASSERT_TRUE(boot.restore.has_value());
  EXPECT_EQ(boot.restore->id, "u-9-3");
}

TEST_F(DraftsTest, SeveralDraftsOpenOldestFirstAndAFailedOneIsNotRetried) {
  // The newer draft is written first, so the expected order can come only from the saved times and
  // not from the order of writing.
  write_draft(meta("u-2-2", std::nullopt, 20), "second");
  write_draft(meta("u-1-1", std::nullopt, 10), "first");
  registry->start({}, docs.string());
  // Checked before booting, as the next two lines need both windows and dereference their restore
  // records.
  ASSERT_EQ(windows.calls.size(), 2u);
  EXPECT_EQ(registry->window_boot("doc-0").restore->id, "u-1-1");
  EXPECT_EQ(registry->window_boot("doc-1").restore->id, "u-2-2");

  // every window failing still ends with one try at a start window
  RecordingShell failing;
  failing.fail_open = true;
  WindowTable other;
  Registry fresh(other, failing, {});
  fresh.start({}, docs.string());
  // doc-0 and doc-1 are the two drafts, each tried once, and doc-2 is the start window. A label
  // isn't used again after its window fails to open.
  EXPECT_EQ(failing.calls, (std::vector<std::string>{"open doc-0", "open doc-1", "open doc-2"}));
}

// ---- kept copies ----

const system_clock::time_point kMoment = sys_days{2025y / 3 / 1} + 14h + 5min + 9s + 27ms;

// Counter 1 adds nothing to the name; from 2 on it's padded to at least three digits, so 12 gives
// _012 and 1000 gives _1000. A document with no extension, or with nothing after its last dot,
// gives copies with none.
TEST_F(DraftsTest, CopyNamesCarryTheUtcStampTagCounterAndExtension) {
  struct Case {
    const char* document;
    const char* tag;
    unsigned counter;
    const char* name;
  };
  const Case cases[] = {
      {"/d/a.md", "mine", 1, "20250301-140509-027-mine.md"},
      {"/d/a.md", "mine", 2, "20250301-140509-027-mine_002.md"},
      {"/d/a.md", "disk", 1000, "20250301-140509-027-disk_1000.md"},
      {"/d/notes", "disk", 1, "20250301-140509-027-disk"},
      {"/d/notes.txt", "mine", 12, "20250301-140509-027-mine_012.txt"},
      {"/d/trailing.", "mine", 1, "20250301-140509-027-mine"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_name(kMoment, c.tag, c.document, c.counter), c.name) << c.document;
  // The last millisecond of a year: each part stays as it is, with no rounding up into the next
  // second, day or year.
  EXPECT_EQ(copy_name(sys_days{1999y / 12 / 31} + 23h + 59min + 59s + 999ms, "mine", "/a.md"),
            "19991231-235959-999-mine.md");
}

TEST_F(DraftsTest, CopiesInOneMillisecondGetCountedNames) {
  const fs::path doc = docs / "a.md";
  const fs::path folder = copies_folder() / path_key(doc);
  const fs::path one = keep_copy(doc, "v1", "mine", kMoment);
  // The same moment and tag as the copy before, so the plain name is taken and the counter moves
  // on to 2.
  const fs::path two = keep_copy(doc, "v2", "mine", kMoment);
  // Counting goes by the full name. With another tag the plain name is still free, so no counter
  // is added even though the moment is the same.
  const fs::path three = keep_copy(doc, "v3", "disk", kMoment);
  EXPECT_EQ(one, folder / "20250301-140509-027-mine.md");
  EXPECT_EQ(two, folder / "20250301-140509-027-mine_002.md");
  EXPECT_EQ(three, folder / "20250301-140509-027-disk.md");
  EXPECT_EQ(read_file(one), "v1");
  EXPECT_EQ(read_file(two), "v2");
  EXPECT_EQ(read_file(three), "v3");
  // The folder is named by a key of the path, so this file is what tells a reader which document
  // the copies belong to.
  EXPECT_EQ(read_file(folder / "source.txt"), path_text(doc));
  EXPECT_TRUE(in_copies_folder(two));
}

TEST_F(DraftsTest, TheThousandthNameIsTheLastOneTried) {
  const fs::path doc = docs / "a.md";
  const fs::path folder = copies_folder() / path_key(doc);
  fs::create_directories(folder);
  // Takes all the names for this moment, from the plain one for 1 up to _1000, so that no counter
  // is left to try.
  for (unsigned n = 1; n <= 1000; ++n) write_file(folder / copy_name(kMoment, "mine", doc, n), "old");
  // With no name free the call must fail; falling back on an existing name would destroy an older
  // copy.
  EXPECT_EQ(failure_of([&] { keep_copy(doc, "new", "mine", kMoment); }),
            "Mirn could not keep a copy in its data folder.");
  EXPECT_EQ(read_file(folder / "20250301-140509-027-mine_1000.md"), "old");

  fs::remove(folder / "20250301-140509-027-mine_1000.md");
  const fs::path made = keep_copy(doc, "new", "mine", kMoment);
  EXPECT_EQ(made, folder / "20250301-140509-027-mine_1000.md");
  // "_1000" sorts before "_101"; the copy just made survives the trimming
  EXPECT_EQ(read_file(made), "new");
  // Twenty copies and source.txt.
  EXPECT_EQ(names_in(folder).size(), 21u);
  // The new _1000 holds one of the twenty places, which leaves nineteen for the highest names,
  // _981 to _999. So _999 stays and _980 is gone.
  EXPECT_TRUE(fs::exists(folder / "20250301-140509-027-mine_999.md"));
  EXPECT_FALSE(fs::exists(folder / "20250301-140509-027-mine_980.md"));
}

TEST_F(DraftsTest, RetentionKeepsTheTwentyNewestAndTheSource) {
  const fs::path doc = docs / "plain";
  const fs::path folder = copies_folder() / path_key(doc);
  std::vector<fs::path> kept;
  // The copies are a second apart, so their names sort by age. The twenty-first call brings the
  // count over the limit, and the oldest has to go.
  for (int i = 0; i < 21; ++i) kept.push_back(keep_copy(doc, std::to_string(i), "disk", kMoment + seconds(i)));
  auto names = names_in(folder);
  // Twenty copies plus source.txt, which doesn't count towards the limit.
  EXPECT_EQ(names.size(), 21u);
  EXPECT_TRUE(names.contains("source.txt"));
  EXPECT_FALSE(fs::exists(kept.front()));
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_TRUE(fs::exists(kept[i])) << kept[i];
  // no extension on the document, none on its copies
  EXPECT_EQ(kept[1].filename(), "20250301-140510-027-disk");

  // a subfolder is no copy and is neither counted nor removed
  fs::create_directories(folder / "00000000-sub");
  keep_copy(doc, "21", "disk", kMoment + seconds(21));
  names = names_in(folder);
  // Twenty copies, source.txt and the subfolder. The new copy pushed out kept[1], the oldest that
  // was left.
  EXPECT_EQ(names.size(), 22u);
  EXPECT_TRUE(names.contains("00000000-sub"));
  EXPECT_TRUE(names.contains("source.txt"));
  EXPECT_FALSE(fs::exists(kept[1]));
}

TEST_F(DraftsTest, ACopyFolderThatCannotBeMadeFails) {
  fs::create_directories(data_folder());
  // A regular file sits where the folder for copies belongs, so no subfolder can be created for
  // the document.
  write_file(copies_folder(), "not a folder");
  EXPECT_EQ(failure_of([&] { keep_copy(docs / "a.md", "x", "mine"); }),
            "Mirn could not keep a copy in its data folder.");
}

// ---- commands ----

TEST_F(DraftsTest, ShowVersionOpensOnlyKeptCopies) {
  const fs::path copy = keep_copy(docs / "a.md", "old", "mine", kMoment);
  // These cover a path elsewhere, one that starts with the copies folder but leaves it through
  // "..", one in a sibling folder, and a relative one. A plain comparison of the leading text
  // would let the second through.
  const std::string outside[] = {
      (docs / "a.md").string(),
      (copies_folder() / ".." / "recent.json").string(),
      (copies_folder().parent_path() / "versionsX" / "a.md").string(),
      "relative.md",
  };
  for (const auto& p : outside) {
    const Answer a = call("show_version", "doc-0", Json{{"path", p}});
    EXPECT_EQ(a.kind, Answer::Kind::Error) << p;
    EXPECT_EQ(a.text, "That copy is not one Mirn kept.") << p;
  }
  // The refusals came before any window was opened, so the copy shown next still gets doc-0.
  EXPECT_TRUE(windows.calls.empty());

  const Answer shown = call("show_version", "doc-0", Json{{"path", copy.string()}});
  EXPECT_EQ(shown.kind, Answer::Kind::Json) << shown.text;
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"open doc-0"}));
  EXPECT_EQ(registry->window_boot("doc-0").path, path_text(copy));
}

TEST_F(DraftsTest, DraftSaveStoresTheWindowsDraft) {
  const std::string untitled = booted_window();
  const std::string id = draft_id_of(untitled);
  // The header carries the name percent-encoded; the record below must hold it decoded, with a
  // real space.
  Answer a = raw("draft_save", untitled, "hello", {{"x-name", "My%20Notes.md"}});
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.text;
  EXPECT_TRUE(a.json.is_null());
  EXPECT_EQ(read_file(drafts() / (id + ".draft")), "hello");
  // The path is written as null for an untitled document, and 1234 is the fixture's fixed clock.
  EXPECT_EQ(read_file(drafts() / (id + ".json")),
            Json({{"id", id}, {"path", nullptr}, {"name", "My Notes.md"}, {"savedMs", 1234}}).dump());

  write_file(docs / "a.md", "disk");
  const std::string holder = window_with(docs / "a.md");
  // Sent without x-name, so the stored name falls back to "Untitled.md" even though the window has
  // a file. The path in the record still comes from the window.
  ASSERT_EQ(raw("draft_save", holder, "edited").kind, Answer::Kind::Json);
  const Draft d = read_draft("f-" + path_key(docs / "a.md"));
  EXPECT_EQ(d.bytes, "edited");
  EXPECT_EQ(d.meta.name, "Untitled.md");
  EXPECT_EQ(d.meta.path, lossless_path_text(docs / "a.md"));

  // No window has this label. The late save is refused, and no draft is created under the label
  // either.
  EXPECT_EQ(raw("draft_save", "doc-77", "x").text, "This window has closed.");
  EXPECT_FALSE(fs::exists(drafts() / "doc-77.draft"));
}

TEST_F(DraftsTest, DraftTakeAnswersTheBytesAndAdoptsTheIdOnlyForTheSameFile) {
  write_file(docs / "a.md", "disk");
  const std::string a = path_text(docs / "a.md");
  // The id has the form used for untitled drafts, but the record names a.md. Adoption below goes
  // by that path and not by the look of the id.
  write_draft(meta("u-1-1", a, 5), "restored");
  write_draft(meta("u-2-2", std::nullopt, 6), "");

  const std::string holder = window_with(docs / "a.md");
  const std::string own = draft_id_of(holder);
  Answer taken = call("draft_take", holder, Json{{"id", "u-1-1"}});
  ASSERT_EQ(taken.kind, Answer::Kind::Bytes) << taken.text;
  EXPECT_EQ(bytes_of(taken), "restored");
  // The window holds the file the draft names, so it takes over the draft's id. Its next save then
  // replaces this draft and doesn't leave a second one beside it.
  EXPECT_EQ(draft_id_of(holder), "u-1-1");
  // the draft stays until saved or discarded
  EXPECT_TRUE(fs::exists(drafts() / "u-1-1.draft"));

  // an untitled window taking a draft of a file keeps its own id
  const std::string untitled = booted_window();
  const std::string untitled_id = draft_id_of(untitled);
  EXPECT_EQ(bytes_of(call("draft_take", untitled, Json{{"id", "u-1-1"}})), "restored");
  EXPECT_EQ(draft_id_of(untitled), untitled_id);
  // Neither the window nor this draft has a path, which counts as the same file, so the id is
  // adopted. The draft is also empty, and the answer must still carry bytes.
  EXPECT_EQ(bytes_of(call("draft_take", untitled, Json{{"id", "u-2-2"}})), "");
  EXPECT_EQ(draft_id_of(untitled), "u-2-2");
  // Shows that the window's first id was a different one, without which the check after the first
  // take would prove nothing.
  EXPECT_NE(own, "u-1-1");

  EXPECT_EQ(call("draft_take", untitled, Json{{"id", "gone"}}).text, "The unsaved changes could not be found.");
  EXPECT_EQ(call("draft_take", untitled, Json{{"id", "../x"}}).text, "Invalid draft.");
}

TEST_F(DraftsTest, DiscardAndDeleteRemoveTheDraftFiles) {
  const std::string label = booted_window();
  const std::string id = draft_id_of(label);
  ASSERT_EQ(raw("draft_save", label, "text").kind, Answer::Kind::Json);
  write_draft(meta("other", std::nullopt, 1), "other");

  EXPECT_TRUE(call("draft_discard", label).json.is_null());
  EXPECT_FALSE(fs::exists(drafts() / (id + ".draft")));
  EXPECT_FALSE(fs::exists(drafts() / (id + ".json")));
  // draft_discard removes the calling window's own draft and must leave the drafts of others
  // alone.
  EXPECT_TRUE(fs::exists(drafts() / "other.draft"));
  // a window without an entry discards nothing and still succeeds
  EXPECT_EQ(call("draft_discard", "doc-50").kind, Answer::Kind::Json);

  EXPECT_TRUE(call("draft_delete", label, Json{{"id", "other"}}).json.is_null());
  EXPECT_TRUE(names_in(drafts()).empty());
  // The draft is already gone; deleting it again still succeeds, so a page may repeat the call.
  EXPECT_EQ(call("draft_delete", label, Json{{"id", "other"}}).kind, Answer::Kind::Json);
}

// A file name that is not UTF-8, in a data folder whose own name is not
// either: the draft's record leads the next start back to that very file, and
// a kept copy's path comes back to show_version exactly.
TEST_F(DraftsTest, NamesThatAreNotUtf8SurviveDraftsAndCopies) {
  env.set("XDG_DATA_HOME", (tmp / "d\xE9ta").string());
  const fs::path e9 = docs / "caf\xE9.md";
  write_file(e9, "disk");
  // Differs from the first name in one byte that isn't valid UTF-8. If such bytes were swapped for
  // a replacement character, both names would turn into the same text and the draft could lead to
  // the wrong file.
  write_file(docs / "caf\xE8.md", "another file");
  const std::string holder = window_with(e9);
  ASSERT_EQ(registry->path_of(holder), e9);
  ASSERT_EQ(raw("draft_save", holder, "edited").kind, Answer::Kind::Json);

  const Answer kept = raw("keep_mine", holder, "my version");
  ASSERT_EQ(kept.kind, Answer::Kind::Json) << kept.text;
  // The path goes to the page as JSON, so its odd bytes must be in a form that can be written as
  // text and turned back later.
  EXPECT_NO_THROW((void)kept.json.dump());
  const Answer shown = call("show_version", holder, Json{{"path", kept.json}});
  ASSERT_EQ(shown.kind, Answer::Kind::Json) << shown.text;
  // A recorded call reads "open doc-N", so dropping five characters leaves the label.
  const std::string copy_window = windows.calls.back().substr(5);
  EXPECT_EQ(read_file(path_from_lossless_text(*registry->window_boot(copy_window).path)), "my version");

  // The next start: the draft's window names the file itself.
  WindowTable next_shell;
  RecordingShell next_windows;
  next_windows.windows.clear();
  // A second registry with its own window table stands for the next process. It shares nothing
  // with the first but the files on disk.
  Registry next(next_shell, next_windows, Registry::Hooks{nullptr, nullptr, [] { return 1u; }});
  next.start({}, docs.string());
  ASSERT_EQ(next_windows.calls.size(), 1u);
  const BootPayload boot = next.window_boot(next_windows.calls[0].substr(5));
  ASSERT_TRUE(boot.path && boot.restore);
  EXPECT_EQ(path_from_lossless_text(*boot.path), e9);
  EXPECT_NO_THROW((void)to_json(boot).dump());
}

TEST_F(DraftsTest, KeepMineNeedsAFile) {
  const std::string untitled = booted_window();
  EXPECT_EQ(raw("keep_mine", untitled, "mine").text, "This document has no file yet.");
  // The refusal comes before anything is created, so not even the folder for copies exists.
  EXPECT_FALSE(fs::exists(copies_folder()));

  write_file(docs / "a.md", "disk");
  const std::string holder = window_with(docs / "a.md");
  const Answer a = raw("keep_mine", holder, "my version");
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.text;
  const fs::path copy = a.json.get<std::string>();
  EXPECT_EQ(copy.parent_path(), copies_folder() / path_key(docs / "a.md"));
  EXPECT_TRUE(copy.filename().string().ends_with("-mine.md")) << copy;
  EXPECT_EQ(read_file(copy), "my version");
  // Keeping a copy doesn't touch the document: the file still has the version from disk, and the
  // page's text is only in the copy.
  EXPECT_EQ(read_file(docs / "a.md"), "disk");
}

}  // namespace
}  // namespace mirn
