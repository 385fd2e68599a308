/*
 * Drives the window registry and the document commands against real files in a fresh temporary
 * folder, with scripted dialogs and a recording shell in place of a desktop. A test usually opens
 * a window, boots it, then sends commands through the dispatcher and waits for each answer. It
 * compares that answer with the recorded shell calls, the files on disk and the shared window
 * table, which is read under its locks. Window labels come from a counter that booting can also
 * advance, so the order of opens and boots decides which labels a test expects.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>

#include "files/data_folder.h"
#include "files/identity.h"
#include "files/safe_save.h"
#include "recording_shell.h"
#include "shell/document_commands.h"
#include "shell/picture_commands.h"
#include "shell/recent.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;

// Answers the file dialogs from a script and remembers what they were asked.
class ScriptedDialogs : public Dialogs {
 public:
  // One queue serves both the open and the save dialog, in the order they are shown. An empty
  // queue makes next() throw, which tests also use on purpose to play a dialog that fails to open.
  std::deque<DialogChoice> answers;
  std::vector<SaveDialogRequest> save_requests;
  std::function<void()> while_open;

  DialogChoice open_file(const std::string&, const std::vector<FileFilter>&) override { return next(); }
  DialogChoice save_file(const std::string&, const SaveDialogRequest& request) override {
    save_requests.push_back(request);
    // Runs after the request is recorded and before the answer is taken, so a test can change the
    // world while the dialog is still up, for example by closing its window.
    if (while_open) while_open();
    return next();
  }
  DialogChoice next() {
    if (answers.empty()) throw std::runtime_error("no dialog answer scripted");
    DialogChoice c = answers.front();
    answers.pop_front();
    return c;
  }
  // The flag says whether the dialog was cancelled. Besides these two helpers, tests build a third
  // case by hand: not cancelled but with no path, for a choice that is not a local file.
  static DialogChoice chose(fs::path p) { return DialogChoice{false, std::move(p)}; }
  static DialogChoice cancel() { return DialogChoice{true, std::nullopt}; }
};

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are flushed to
// the file before the caller goes on.
void spit(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Member order matters. The registry refers to shell and windows, and the dispatcher to pool;
// members are destroyed in reverse order, so what is referred to outlives its user.
struct RegistryTest : ::testing::Test {
  fs::path root, docs;
  RecordingShell windows;
  ScriptedDialogs dialogs;
  WindowTable shell;
  std::vector<std::string> diagnostics;
  std::unique_ptr<Registry> registry;
  BlockingPool pool{2};
  Dispatcher dispatcher{pool};

  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "mirn-reg-XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs a mutable buffer rather
    // than a literal.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    docs = root / "docs";
    fs::create_directories(docs);
    // Set before the registry exists, so that drafts, recent files and window.json all land under
    // this test's own root.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // The recording shell starts with a window "doc-1" in its set. It is dropped here so that the
    // set holds only what the registry opened.
    windows.windows.clear();
    // The second hook collects the lines meant for the error output. The third fixes the number
    // used in untitled draft ids, which makes "u-1234-1" predictable.
    registry = std::make_unique<Registry>(
        shell, windows,
        Registry::Hooks{nullptr, [this](const std::string& l) { diagnostics.push_back(l); }, [] { return 1234u; }});
    register_document_commands(dispatcher, *registry, dialogs, windows, docs);
  }
  void TearDown() override {
    // The pool is shut down before the folder is removed, because commands read and write below
    // root.
    pool.shutdown();
    fs::remove_all(root);
  }

  Answer call(const std::string& name, const std::string& label, const std::string& args = "{}") {
    return run(Request{name, label, "application/json", Bytes(args.begin(), args.end()), {}});
  }
  Answer save(const std::string& label, std::string_view bytes,
              std::vector<std::pair<std::string, std::string>> h = {}) {
    return run(Request{"save_document", label, "application/octet-stream", Bytes(bytes.begin(), bytes.end()), h});
  }
  // Turns the dispatcher's callback into a plain return value by blocking on a future. There is no
  // time limit: a command that never answers hangs the test. A promise takes one value only, so a
  // second answer would throw.
  Answer run(Request r) {
    std::promise<Answer> p;
    dispatcher.dispatch(std::move(r), [&](Answer a) { p.set_value(std::move(a)); });
    return p.get_future().get();
  }
  // A booted window showing `file`.
  std::string window_with(const fs::path& file) {
    std::string label = registry->open_window({});
    registry->window_boot(label);
    Answer a = call("open_path", label, Json{{"path", file.string()}}.dump());
    // EXPECT is used because a fatal ASSERT can only stand in a function that returns void.
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.text;
    return label;
  }
  size_t count(const std::string& prefix) const {
    return std::count_if(windows.calls.begin(), windows.calls.end(), [&](auto& c) { return c.starts_with(prefix); });
  }
};

// The first label takes 0, booting that window takes 1 for its draft id, and the next label
// therefore is doc-2. A window that is opened but not booted uses up only its label.
TEST_F(RegistryTest, LabelsAndUntitledDraftIdsShareOneSeries) {
  EXPECT_EQ(registry->open_window({}), "doc-0");
  registry->window_boot("doc-0");
  EXPECT_EQ(registry->open_window({}), "doc-2");
  std::lock_guard lock(shell.registry_lock);
  EXPECT_EQ(shell.registry.at("doc-0").draft_id, "u-1234-1");
}

// Each new window is placed 28 further right and down than the last: from x 200 to 228 and 256,
// and from y 120 to 176 after two steps. Width and height are taken over unchanged.
TEST_F(RegistryTest, NewWindowsCascadeFromTheRememberedPlaceWhichAClosedWindowSaves) {
  const std::string first = registry->open_window({});
  EXPECT_FALSE(windows.placements.at(first).x) << "nothing remembered: centred";
  EXPECT_EQ(windows.placements.at(first).width, 860);

  // The user moves a window; the next two cascade from there.
  registry->note_geometry(WindowSample{false, false, 200.0, 120.0, 1000.0, 700.0, 1.0});
  const std::string second = registry->open_window({});
  const std::string third = registry->open_window({});
  EXPECT_EQ(windows.placements.at(second).x, 228);
  EXPECT_EQ(windows.placements.at(third).x, 256);
  EXPECT_EQ(windows.placements.at(third).y, 176);
  EXPECT_EQ(windows.placements.at(third).width, 1000);

  // Minimised and then closed: the remembered place stays the moved one.
  registry->note_geometry(WindowSample{true, false, -32000.0, -32000.0, 160.0, 28.0, 1.0});
  // The label leaves the shell first, as for a window that is really gone. The file then holds x
  // 200 and y 120: neither the cascade steps nor the minimised sample at -32000 replaced the place
  // the user chose.
  windows.windows.erase(third);
  registry->window_destroyed(third);
  EXPECT_EQ(slurp(root / "data" / "com.vaun.mirn.windows" / "window.json"),
            R"({"x":200,"y":120,"width":1000.0,"height":700.0,"maximized":false})");
}

// Arguments that begin with a dash and empty ones are skipped, so five arguments give two windows.
// The relative name is resolved against the folder passed to start.
TEST_F(RegistryTest, StartUpOpensTheCommandLineFilesOrOneStartWindow) {
  spit(docs / "a.md", "a");
  registry->start({"--automation", "a.md", "", "-x", (docs / "missing.md").string()}, docs.string());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"open doc-0", "open doc-1"}));
  EXPECT_EQ(
      to_json(registry->window_boot("doc-0")).dump(),
      Json({{"path", (docs / "a.md").string()}, {"error", nullptr}, {"restore", nullptr}, {"startup", false}}).dump());
  // a missing file still gets its window; the page reports it
  EXPECT_EQ(registry->window_boot("doc-1").path, (docs / "missing.md").string());
  // the record is taken once; a reloaded page boots empty and keeps its entry
  EXPECT_FALSE(registry->window_boot("doc-0").path);

  // A second registry with its own table counts from doc-0 again. Its only argument is a flag, so
  // no file is left to open and a single window marked as the start window appears.
  RecordingShell other;
  WindowTable other_state;
  Registry fresh(other_state, other, {});
  fresh.start({"-v"}, docs.string());
  EXPECT_EQ(other.calls, (std::vector<std::string>{"open doc-0"}));
  EXPECT_TRUE(fresh.window_boot("doc-0").startup);
}

// Three attempts are expected: one for each file and then one start window, each with its own
// diagnostic. The recording shell logs an open before it throws, which is why failures can be
// counted. A failed open must also take back its boot record, or the pending table would keep
// entries for windows that never existed.
TEST_F(RegistryTest, StartUpWhereEveryWindowFailsStillTriesAStartWindow) {
  windows.fail_open = true;
  registry->start({"a.md", "b.md"}, docs.string());
  EXPECT_EQ(count("open "), 3u);
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0], "Mirn: window doc-0 failed: no display");
  std::lock_guard lock(shell.pending_lock);
  EXPECT_TRUE(shell.pending.empty());
}

// The first window uses 0 and 1 for its label and draft, and the start window 2 and 3, so the
// window for b.md is doc-4. Neither the folder sub nor b.md exists: the dots are resolved in the
// text of the path, and a missing file still gets a window.
TEST_F(RegistryTest, SecondLaunchOpensOrFocuses) {
  spit(docs / "a.md", "a");
  const std::string a = window_with(docs / "a.md");
  windows.calls.clear();
  registry->handle(Handover{docs.string(), {"-flag"}});
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"open doc-2"}));
  EXPECT_TRUE(registry->window_boot("doc-2").startup);

  windows.calls.clear();
  registry->handle(Handover{docs.string(), {"a.md", "./sub/../b.md"}});
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"forward " + a, "open doc-4"}));
  EXPECT_EQ(registry->window_boot("doc-4").path, (docs / "b.md").string());

  // The launcher's feedback ends once the files are shown.
  windows.calls.clear();
  // The third field is the launcher's startup id. Its completion has to come after the window was
  // brought forward, and the exact order of calls is compared.
  registry->handle(Handover{docs.string(), {"a.md"}, "files-1_TIME2"});
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"forward " + a, "startup-complete files-1_TIME2"}));

  windows.fail_open = true;
  // With no window to show the problem in, the reason goes to the diagnostics.
  registry->handle(Handover{docs.string(), {"c.md"}});
  EXPECT_EQ(diagnostics.back(), "Mirn: A new window could not be opened (no display).");
}

TEST_F(RegistryTest, AddressesFromALauncherOpenTheirFilesOrSayWhyNot) {
  // The one window a call opens.
  auto opened = [this] {
    EXPECT_EQ(windows.calls.size(), 1u);
    const std::string call = windows.calls.empty() ? "" : windows.calls.back();
    // Cleared on each use, so the next check that exactly one call was made starts from nothing.
    windows.calls.clear();
    return call.starts_with("open ") ? call.substr(5) : std::string("<none>");
  };
  spit(docs / "my notes.md", "a");
  const std::string uri = "file://" + (docs / "my%20notes.md").string();
  registry->handle(Handover{"/", {uri}});
  EXPECT_EQ(registry->window_boot(opened()).path, (docs / "my notes.md").string());

  // Refused at a second launch and at the first: a window says why, nothing is opened.
  registry->handle(Handover{"/", {"https://example.org/x.md"}});
  BootPayload refused = registry->window_boot(opened());
  EXPECT_FALSE(refused.path);
  EXPECT_EQ(refused.error, "Mirn opens only files on this computer, not https://example.org/x.md.");
  registry->start({"file://server/x.md"}, docs.string());
  refused = registry->window_boot(opened());
  EXPECT_FALSE(refused.path);
  EXPECT_EQ(refused.error, "Mirn opens only files on this computer, not file://server/x.md.");
}

// A file belongs to one window at a time. Asking for it from another window answers focused with
// no meta, and the asking window keeps its own text. Asking again for the window's own file reads
// the disk anew, while a failed open leaves the earlier bytes in place.
TEST_F(RegistryTest, OpeningAFileShownElsewhereBringsThatWindowForward) {
  spit(docs / "a.md", "first");
  spit(docs / "b.md", "bee");
  const std::string a = window_with(docs / "a.md");
  const std::string b = window_with(docs / "b.md");
  windows.calls.clear();

  Answer focused = call("open_path", b, R"({"path":"a.md"})");
  EXPECT_EQ(focused.json.dump(), R"({"focused":true,"meta":null})");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"forward " + a}));
  EXPECT_EQ(*registry->document_bytes(b), "bee");

  // the window's own file is read again
  spit(docs / "b.md", "bee two");
  Answer again = call("open_path", b, R"({"path":"b.md"})");
  EXPECT_EQ(
      again.json.dump(),
      Json({{"focused", false}, {"meta", {{"path", (docs / "b.md").string()}, {"name", "b.md"}, {"readonly", false}}}})
          .dump());
  EXPECT_EQ(*registry->document_bytes(b), "bee two");

  Answer missing = call("open_path", b, R"({"path":"gone.md"})");
  EXPECT_EQ(missing.text, "gone.md could not be found.");
  EXPECT_EQ(*registry->document_bytes(b), "bee two");
}

TEST_F(RegistryTest, AdoptingAFileDropsTheUntitledDraftAndNotesTheFile) {
  spit(docs / "a.md", "a");
  const std::string label = registry->open_window({});
  registry->window_boot(label);
  std::string untitled;
  {
    // The lock is held only for this block. The command below changes the same entry, and the test
    // blocks until it answers, so holding the lock across that call could leave both waiting.
    std::lock_guard lock(shell.registry_lock);
    untitled = shell.registry.at(label).draft_id;
  }
  // Both draft files are written by hand, so that their absence after the open proves they were
  // removed and not merely never made.
  write_data_file(data_folder() / "drafts" / (untitled + ".draft"), "text");
  write_data_file(data_folder() / "drafts" / (untitled + ".json"), "{}");
  ASSERT_EQ(call("open_path", label, R"({"path":"a.md"})").kind, Answer::Kind::Json);
  EXPECT_FALSE(fs::exists(data_folder() / "drafts" / (untitled + ".draft")));
  EXPECT_FALSE(fs::exists(data_folder() / "drafts" / (untitled + ".json")));
  {
    std::lock_guard lock(shell.registry_lock);
    // Once a file is adopted, the draft id is derived from its path and no longer from the
    // counter.
    EXPECT_EQ(shell.registry.at(label).draft_id, "f-" + path_key(docs / "a.md"));
  }
  ASSERT_EQ(recent_list().size(), 1u);
  EXPECT_EQ(recent_list()[0].path, (docs / "a.md").string());
}

// A page can still send a command after its window has gone. The answers are ordinary empty ones,
// and set_dirty must not create a table entry for the unknown label.
TEST_F(RegistryTest, GoneWindowsAnswerQuietly) {
  EXPECT_TRUE(call("document_bytes", "doc-77").bytes->empty());
  EXPECT_EQ(call("set_dirty", "doc-77", R"({"dirty":true})").kind, Answer::Kind::Json);
  std::lock_guard lock(shell.registry_lock);
  EXPECT_FALSE(shell.registry.contains("doc-77"));
}

// Only the first question is recorded because the next step waits for its answer, which this test
// does not give.
TEST_F(RegistryTest, QuitAsksTheFirstWindowAndClosesNone) {
  registry->open_window({});
  registry->open_window({});
  windows.calls.clear();
  call("quit_app", "doc-0");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"ask doc-0"}));
}

// The window already has a path, so no dialog is shown. After the write the remembered bytes
// become the new text, and both the dirty and the saving flag are cleared.
TEST_F(RegistryTest, PlainSaveOfAnOpenedFile) {
  spit(docs / "a.md", "old");
  const std::string label = window_with(docs / "a.md");
  call("set_dirty", label, R"({"dirty":true})");
  Answer a = save(label, "new text");
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.text;
  EXPECT_EQ(a.json["name"], "a.md");
  EXPECT_EQ(slurp(docs / "a.md"), "new text");
  EXPECT_EQ(*registry->document_bytes(label), "new text");
  EXPECT_TRUE(dialogs.save_requests.empty());
  std::lock_guard lock(shell.registry_lock);
  EXPECT_FALSE(shell.registry.at(label).dirty);
  EXPECT_FALSE(shell.registry.at(label).saving);
}

// A save killed between writing its temporary file and the rename leaves
// the temporary beside the document; the next open or save there clears it.
TEST_F(RegistryTest, OpeningOrSavingClearsWhatAKilledSaveLeftBehind) {
  auto killed_save = [&](const fs::path& target) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The seam kills the child inside save_safely. SIGKILL cannot be caught, so no cleanup runs
      // and the temporary file stays behind.
      SaveSeams seams{[] { ::raise(SIGKILL); }};
      save_safely(target, "never finished", std::nullopt, &seams);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // If the seam were never reached, the child would leave through _exit(0) and this check would
    // fail. _exit also keeps the child from running the parent's exit handlers and flushing copied
    // buffers.
    ASSERT_TRUE(WIFSIGNALED(status));
  };
  auto temporaries = [](const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().starts_with(".mirn-")) out.push_back(e.path());
    return out;
  };
  auto age = [](const std::vector<fs::path>& paths) {
    for (const auto& p : paths) {
      // Moves access and modification time two minutes back, which makes a leftover count as
      // abandoned without a real wait.
      timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
  };

  spit(docs / "a.md", "old");
  fs::create_directories(root / "elsewhere");
  killed_save(docs / "a.md");
  killed_save(root / "elsewhere" / "b.md");
  const auto left = temporaries(docs);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(temporaries(root / "elsewhere").size(), 1u);
  EXPECT_EQ(slurp(left[0]), "never finished");

  // Too new to be sure no save is still writing it: it stays.
  const std::string label = window_with(docs / "a.md");
  EXPECT_EQ(temporaries(docs), left);

  age(left);
  // The window must be gone before the file is opened again. Otherwise the file would count as
  // shown, and its window would come forward instead of the file being opened anew.
  registry->window_destroyed(label);
  window_with(docs / "a.md");
  EXPECT_TRUE(temporaries(docs).empty());

  killed_save(docs / "a.md");
  age(temporaries(docs));
  ASSERT_EQ(temporaries(docs).size(), 1u);
  // Finds the window that the last window_with opened. The empty fallback is no valid label, so a
  // missing window shows up as a failed save.
  const std::string saver = registry->window_holding(docs / "a.md").value_or("");
  Answer saved = save(saver, "saved");
  ASSERT_EQ(saved.kind, Answer::Kind::Json) << saved.text;
  EXPECT_TRUE(temporaries(docs).empty());
  EXPECT_EQ(slurp(docs / "a.md"), "saved");
  EXPECT_EQ(temporaries(root / "elsewhere").size(), 1u);  // another folder is not this document's
}

// The disk now holds "theirs" while the window remembers "old", so the save stops before writing.
// The remembered bytes must stay "old": if the refusal updated them, a second save would match the
// disk and overwrite the outside change. The saving flag is cleared on this path too, so a later
// save is possible.
TEST_F(RegistryTest, SaveRefusesAFileChangedOutside) {
  spit(docs / "a.md", "old");
  const std::string label = window_with(docs / "a.md");
  spit(docs / "a.md", "theirs");
  Answer a = save(label, "mine");
  EXPECT_EQ(a.text, "This file changed outside Mirn. Use Save As to keep your edits in another file.");
  EXPECT_EQ(slurp(docs / "a.md"), "theirs");
  std::lock_guard lock(shell.registry_lock);
  EXPECT_FALSE(shell.registry.at(label).saving);
  EXPECT_EQ(*shell.registry.at(label).disk_bytes, "old");
}

// Each case uses a new untitled window, hence no starting folder. The extension header counts only
// in lower case: "txt" puts plain text first and completes "chapter" to chapter.txt, while "TXT"
// falls back to Markdown. The name header is percent-decoded, and a typed extension such as
// .markdown is kept as it is.
TEST_F(RegistryTest, SaveDialogIsAskedTheRightQuestion) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string proposed;
    std::string first_filter;
    std::string typed;
    std::string written;
  } cases[] = {
      {{}, "Untitled.md", "Markdown", "chapter", "chapter.md"},
      {{{"x-ext", "txt"}, {"x-name", "Caf%C3%A9.txt"}}, "Caf\xC3\xA9.txt", "Plain text", "chapter", "chapter.txt"},
      {{{"x-ext", "TXT"}}, "Untitled.md", "Markdown", "notes.markdown", "notes.markdown"},
  };
  for (const auto& c : cases) {
    const std::string label = registry->open_window({});
    registry->window_boot(label);
    dialogs.save_requests.clear();
    dialogs.answers.push_back(ScriptedDialogs::chose(docs / c.typed));
    Answer a = save(label, "x", c.headers);
    ASSERT_EQ(a.kind, Answer::Kind::Json) << a.text;
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].proposed_name, c.proposed);
    EXPECT_FALSE(dialogs.save_requests[0].folder);
    EXPECT_EQ(dialogs.save_requests[0].filters[0].name, c.first_filter);
    EXPECT_EQ(a.json["path"], (docs / c.written).string());
    EXPECT_EQ(slurp(docs / c.written), "x");
  }
}

// Choosing the window's own file in the dialog does not get round the check for outside changes:
// the remembered "old" still differs from "theirs". On success with another file, the window moves
// to it and the file goes to the front of the recent list.
TEST_F(RegistryTest, SaveAsStartsBesideTheFileAndGuardsTheWindowsOwnFile) {
  spit(docs / "a.md", "old");
  const std::string label = window_with(docs / "a.md");
  spit(docs / "a.md", "theirs");
  dialogs.answers.push_back(ScriptedDialogs::chose(docs / "a.md"));
  Answer a = save(label, "mine", {{"x-save-as", "1"}});
  ASSERT_EQ(dialogs.save_requests.size(), 1u);
  EXPECT_EQ(dialogs.save_requests[0].folder, docs);
  EXPECT_EQ(dialogs.save_requests[0].proposed_name, "a.md");
  EXPECT_EQ(a.text, "This file changed outside Mirn. Use Save As to keep your edits in another file.");
  EXPECT_EQ(slurp(docs / "a.md"), "theirs");

  // onto another existing file: replaced without a content check
  spit(docs / "b.md", "whatever");
  dialogs.answers.push_back(ScriptedDialogs::chose(docs / "b.md"));
  Answer b = save(label, "mine", {{"x-save-as", "1"}});
  ASSERT_EQ(b.kind, Answer::Kind::Json) << b.text;
  EXPECT_EQ(slurp(docs / "b.md"), "mine");
  EXPECT_EQ(registry->path_of(label), docs / "b.md");
  EXPECT_EQ(recent_list()[0].path, (docs / "b.md").string());
}

// Only the exact value "1" asks for a dialog. No answer is scripted, so a dialog opened by mistake
// would make the save fail.
TEST_F(RegistryTest, SaveAsTrueIsNotOne) {
  spit(docs / "a.md", "old");
  const std::string label = window_with(docs / "a.md");
  Answer a = save(label, "new", {{"x-save-as", "true"}});
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.text;
  EXPECT_TRUE(dialogs.save_requests.empty());
  EXPECT_EQ(slurp(docs / "a.md"), "new");
}

// The typed "a" becomes a.md before the search for a window that shows it. Were the search made
// first, "a" would match no window and the save would overwrite the other window's file. After the
// refusal the saving window is still untitled.
TEST_F(RegistryTest, SaveAsOntoAnotherWindowsFileWritesNothing) {
  spit(docs / "a.md", "shown elsewhere");
  const std::string a = window_with(docs / "a.md");
  const std::string b = registry->open_window({});
  registry->window_boot(b);
  dialogs.answers.push_back(ScriptedDialogs::chose(docs / "a"));  // the extension is added first
  Answer got = save(b, "other text");
  EXPECT_EQ(got.text, "a.md is open in another Mirn window. Save there, or choose another name.");
  EXPECT_EQ(slurp(docs / "a.md"), "shown elsewhere");
  std::lock_guard lock(shell.registry_lock);
  EXPECT_FALSE(shell.registry.at(b).saving);
  EXPECT_FALSE(shell.registry.at(b).path);
}

// Three outcomes are kept apart: cancelling answers null without an error, a choice with no local
// path gives a message, and a failing dialog gives another. The flag has to be cleared after each
// of them, or the next save could not go ahead.
TEST_F(RegistryTest, CancelledOrForeignChoicesWriteNothing) {
  const std::string label = registry->open_window({});
  registry->window_boot(label);
  dialogs.answers.push_back(ScriptedDialogs::cancel());
  Answer cancelled = save(label, "x");
  EXPECT_EQ(cancelled.kind, Answer::Kind::Json);
  EXPECT_TRUE(cancelled.json.is_null());

  dialogs.answers.push_back(DialogChoice{false, std::nullopt});
  EXPECT_EQ(save(label, "x").text, "Choose a folder on this computer.");

  // the dialog itself failing
  EXPECT_EQ(save(label, "x").text, "The save dialog could not be opened.");
  EXPECT_TRUE(fs::is_empty(docs));
  std::lock_guard lock(shell.registry_lock);
  EXPECT_FALSE(shell.registry.at(label).saving);
}

TEST_F(RegistryTest, AWindowThatClosesDuringItsSaveIsToldSoAfterTheWrite) {
  const std::string label = registry->open_window({});
  registry->window_boot(label);
  // The window goes while its dialog is open. The text is still written to the chosen file, so the
  // work is not lost, and only the answer tells that the window has closed.
  dialogs.while_open = [&] { registry->window_destroyed(label); };
  dialogs.answers.push_back(ScriptedDialogs::chose(docs / "late.md"));
  EXPECT_EQ(save(label, "kept").text, "This window has closed.");
  EXPECT_EQ(slurp(docs / "late.md"), "kept");
}

// Two drafts can exist for this text: one under the untitled id and one under the id derived from
// the chosen file. A save must remove both, or an old draft could remain for a file already saved.
TEST_F(RegistryTest, SavingDropsTheOldAndNewDrafts) {
  const std::string label = registry->open_window({});
  registry->window_boot(label);
  std::string untitled;
  {
    std::lock_guard lock(shell.registry_lock);
    untitled = shell.registry.at(label).draft_id;
  }
  const std::string file_draft = "f-" + path_key(docs / "n.md");
  for (const auto& id : {untitled, file_draft}) write_data_file(data_folder() / "drafts" / (id + ".draft"), "t");
  dialogs.answers.push_back(ScriptedDialogs::chose(docs / "n.md"));
  ASSERT_EQ(save(label, "t").kind, Answer::Kind::Json);
  EXPECT_FALSE(fs::exists(data_folder() / "drafts" / (untitled + ".draft")));
  EXPECT_FALSE(fs::exists(data_folder() / "drafts" / (file_draft + ".draft")));
}

TEST_F(RegistryTest, FollowingLinks) {
  const std::string untitled = registry->open_window({});
  registry->window_boot(untitled);
  // An untitled document has no folder that a relative link could start from.
  EXPECT_EQ(call("open_relative", untitled, R"({"href":"a.md"})").text,
            "Save this document first, so Mirn knows where its links lead.");

  fs::create_directories(docs / "sub");
  spit(docs / "sub" / "doc.md", "d");
  spit(docs / "notes on it.md", "n");
  spit(docs / "other.MD", "o");
  const std::string label = window_with(docs / "sub" / "doc.md");
  // The query and the fragment are cut off and the rest is percent-decoded, so
  // "../notes%20on%20it.md#part-2" leads to "notes on it.md". The Markdown extension counts in
  // either case. image.png does not exist, yet it answers false and not "could not be found",
  // because its type is looked at first.
  struct Case {
    std::string href;
    std::string answer;
    std::optional<fs::path> opened;
  } cases[] = {
      {"../notes%20on%20it.md#part-2", "true", docs / "notes on it.md"},
      {"../other.MD?x=1", "true", docs / "other.MD"},
      {"image.png", "false", std::nullopt},
      {"#part", "false", std::nullopt},
      {"?q", "false", std::nullopt},
      {"gone.md", "gone.md could not be found.", std::nullopt},
      {"doc.md", "true", std::nullopt},  // already shown: comes forward
  };
  for (const auto& c : cases) {
    windows.calls.clear();
    Answer a = call("open_relative", label, Json{{"href", c.href}}.dump());
    EXPECT_EQ(a.kind == Answer::Kind::Json ? a.json.dump() : a.text, c.answer) << c.href;
    if (c.opened) {
      ASSERT_EQ(count("open "), 1u) << c.href;
      const std::string opened = windows.calls[0].substr(5);
      EXPECT_EQ(registry->window_boot(opened).path, c.opened->string());
    } else {
      EXPECT_EQ(count("open "), 0u) << c.href;
    }
  }
}

// Ctrl+Q: every window is asked before any closes, the clean ones first and
// each edited one brought forward for its question; one "no" closes nothing.
TEST_F(RegistryTest, AQuitClosesNothingUntilEveryWindowHasAgreed) {
  // The two edited windows are E1 and E2 in the order they are asked.
  struct Case {
    // An answer is given only to an "ask". After a "no", the windows that had already agreed get
    // "stay" in the same order, while the one that refused gets nothing more: with true, true,
    // false the steps end in "stay A", "stay E1".
    std::vector<bool> answers;  // to the "ask" steps, in the order they come
    std::vector<std::string> steps;
    bool all_closed;
  } cases[] = {
      {{true, true, true}, {"ask A", "ask E1", "ask E2", "go A", "go E1", "go E2"}, true},
      {{true, false}, {"ask A", "ask E1", "stay A"}, false},
      {{true, true, false}, {"ask A", "ask E1", "ask E2", "stay A", "stay E1"}, false},
      {{false}, {"ask A"}, false},
  };
  for (const auto& c : cases) {
    windows.windows.clear();
    windows.calls.clear();
    windows.leave_steps.clear();
    std::map<std::string, std::string> name;
    std::set<std::string> edited;
    for (int i = 0; i < 3; ++i) {
      const std::string label = registry->open_window({});
      registry->window_boot(label);
      // The first and the last hold edits; the one opened between them has none.
      if (i != 1) {
        call("set_dirty", label, R"({"dirty":true})");
        edited.insert(label);
      } else {
        name[label] = "A";
      }
    }
    windows.calls.clear();
    registry->quit();
    std::vector<std::string> steps;
    std::size_t answered = 0;
    for (std::size_t i = 0; i < windows.leave_steps.size(); ++i) {
      // Answering a step can append the next one to this same vector. The loop therefore goes by
      // index and reads the size each time, and the pair is copied, since growth may move the
      // elements.
      auto [step, answer] = windows.leave_steps[i];
      const std::string label = step.substr(step.find(' ') + 1);
      const std::string kind = step.substr(0, step.find(' '));
      // The clean window is already in the map, so its size is 1 at the first edited window, which
      // becomes E1, and 2 at the next. The right side of the assignment is evaluated before the
      // new key is inserted.
      if (!name.contains(label)) name[label] = "E" + std::to_string(name.size());
      steps.push_back(kind + " " + name[label]);
      // Nothing is destroyed while a question is open.
      if (kind == "ask") {
        EXPECT_EQ(windows.windows.size(), 3u) << step;
      }
      // "go" and "stay" steps are always answered with true. at() throws if more questions come
      // than the case foresees.
      answer(kind == "ask" ? c.answers.at(answered++) : true);
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(windows.windows.empty(), c.all_closed);
    if (!c.all_closed) {
      EXPECT_EQ(windows.windows.size(), 3u);
    }
    // Edited windows came forward for their question; the clean one did not.
    for (const auto& [label, n] : name) EXPECT_EQ(count("forward " + label), edited.contains(label) ? 1u : 0u) << n;
  }
}

TEST_F(RegistryTest, ASecondQuitWhileOneAsksChangesNothingAndAWindowClosedWhileAskedHasAgreed) {
  const std::string a = registry->open_window({});
  const std::string b = registry->open_window({});
  registry->quit();
  ASSERT_EQ(windows.leave_steps.size(), 1u);
  registry->quit();
  EXPECT_EQ(windows.leave_steps.size(), 1u);
  // Cuts off "ask " to get the label, so the test does not depend on which window is asked first.
  const std::string first = windows.leave_steps[0].first.substr(4);
  const std::string second = first == a ? b : a;
  // The writer closed the window being asked: the quit goes on with the next.
  windows.destroy(first);
  registry->window_destroyed(first);
  ASSERT_EQ(windows.leave_steps.size(), 2u);
  EXPECT_EQ(windows.leave_steps[1].first, "ask " + second);
  // A late answer from the closed window's page changes nothing.
  windows.leave_steps[0].second(false);
  windows.leave_steps[1].second(true);
  ASSERT_EQ(windows.leave_steps.size(), 3u);
  EXPECT_EQ(windows.leave_steps[2].first, "go " + second);
  windows.leave_steps[2].second(true);
  EXPECT_TRUE(windows.windows.empty());
  // Over: the next quit asks again.
  registry->open_window({});
  registry->quit();
  // Four steps in all: two questions and one "go" from the first quit, then the new question. The
  // window closed while asked gets no "go".
  EXPECT_EQ(windows.leave_steps.size(), 4u);
}

// A launch that names a file it cannot open says so on the error output as
// well, once, on one line; a file the page opens, or one no launch named, is quiet.
TEST_F(RegistryTest, AFileNamedAtLaunchThatCannotBeOpenedIsToldOnTheErrorOutputOnOneLine) {
  spit(docs / "here.md", "here");
  // The message comes at different moments. The web address is refused by start itself and its
  // window boots without a path, while gone.md is only found missing when the page sends
  // open_path. The line break in a name is written as a backslash and an n to keep the output on
  // one line.
  struct Case {
    std::string arg;
    std::vector<std::string> said;
  } cases[] = {
      {"gone.md", {"gone.md could not be found."}},
      {"two\nlines.md", {"two\\nlines.md could not be found."}},
      {"here.md", {}},
      {"https://example.org/a.md", {"Mirn opens only files on this computer, not https://example.org/a.md."}},
  };
  for (const auto& c : cases) {
    diagnostics.clear();
    windows.windows.clear();
    windows.calls.clear();
    registry->start({c.arg}, docs.string());
    ASSERT_EQ(count("open "), 1u) << c.arg;
    const std::string label = windows.calls[0].substr(5);
    const BootPayload boot = registry->window_boot(label);
    if (boot.path) {
      call("open_path", label, Json{{"path", *boot.path}}.dump());
      // A second try, as a page that starts again makes, says nothing more.
      call("open_path", label, Json{{"path", *boot.path}}.dump());
    }
    EXPECT_EQ(diagnostics, c.said) << c.arg;
  }
  // Opening a missing file from the open dialog is the window's business only.
  diagnostics.clear();
  // This window shares the registry with the launches above, so it proves that the message depends
  // on the file having been named at launch.
  const std::string label = window_with(docs / "here.md");
  EXPECT_EQ(call("open_path", label, Json{{"path", (docs / "nothing.md").string()}}.dump()).text,
            "nothing.md could not be found.");
  EXPECT_TRUE(diagnostics.empty());
}

// Any byte but NUL may stand in a name here: one with a line break opens,
// saves, reloads and has its pictures like any other.
TEST_F(RegistryTest, ANameWithALineBreakOpensAndSaves) {
  const fs::path odd = docs / "a\nb.md";
  spit(odd, "first");
  const std::string label = window_with(odd);
  EXPECT_EQ(registry->path_of(label), odd);
  EXPECT_EQ(*registry->document_bytes(label), "first");
  // The header carries the path percent-encoded, with the line break as %0A. relative_path drops
  // the leading slash, which is put back as %2F.
  const Answer saved = save(label, "second", {{"x-path", "%2F" + docs.relative_path().string() + "%2Fa%0Ab.md"}});
  ASSERT_EQ(saved.kind, Answer::Kind::Json) << saved.text;
  EXPECT_EQ(saved.json["name"], "a\nb.md");
  EXPECT_EQ(slurp(odd), "second");
  // A second window asked for it brings the first forward.
  windows.calls.clear();
  call("open_in_new_window", label, Json{{"path", odd.string()}}.dump());
  EXPECT_EQ(count("forward " + label), 1u);
  EXPECT_EQ(count("open "), 0u);
}

// A NUL would cut the path where the system reads it and name another file:
// every command that takes a path refuses it first.
TEST_F(RegistryTest, PathsWithANulAreRefusedBeforeTheFileSystemSeesThem) {
  spit(docs / "a.md", "a");
  spit(docs / "b.md", "b");
  const std::string label = window_with(docs / "a.md");
  // The length is given because a string built from the bare literal would end at the NUL and be
  // empty.
  const std::string nul("\0", 1);
  struct Case {
    std::string command;
    Json args;
    std::string refusal;
  } cases[] = {
      {"open_path", {{"path", (docs / "b.md").string() + nul + ".txt"}}, "The file could not be opened."},
      {"open_path", {{"path", "b.md" + nul}}, "The file could not be opened."},
      {"open_in_new_window", {{"path", "b.md" + nul + "x"}}, "The file could not be opened."},
      {"open_relative", {{"href", "b.md%00.txt"}}, "The file could not be opened."},
      {"open_relative", {{"href", "b.md" + nul + ".txt"}}, "The file could not be opened."},
      {"show_version", {{"path", "b.md" + nul}}, "That copy is not one Mirn kept."},
  };
  for (const auto& c : cases) {
    windows.calls.clear();
    // open_path changes the window that sends it, so those cases use a fresh untitled window,
    // whose path must still be unset afterwards. The recorded calls are cleared again below to
    // drop the "open" of this window.
    const std::string other = registry->open_window({});
    registry->window_boot(other);
    windows.calls.clear();
    const Answer a = call(c.command, c.command == "open_path" ? other : label, c.args.dump());
    EXPECT_EQ(a.kind, Answer::Kind::Error) << c.args.dump();
    EXPECT_EQ(a.text, c.refusal) << c.args.dump();
    EXPECT_TRUE(windows.calls.empty()) << c.args.dump();
    EXPECT_FALSE(registry->path_of(other)) << c.args.dump();
  }
  // b.md exists, so a path cut at the NUL would have opened it. That no window holds it shows that
  // none of the refused paths got that far.
  EXPECT_FALSE(registry->window_holding(docs / "b.md"));
}

// File names are bytes: two Latin-1 names that both show as "caf�.md" are
// two documents, each opened, saved and given pictures as itself, and every
// answer is JSON that a strict serialiser writes.
TEST_F(RegistryTest, NamesThatAreNotUtf8WorkThroughEveryCommand) {
  register_picture_commands(dispatcher, *registry);
  const fs::path e9 = docs / "caf\xE9.md", e8 = docs / "caf\xE8.md";
  spit(e9, "e9");
  spit(e8, "e8");
  // dump() throws on text that is not valid UTF-8, so this catches a raw file name byte that
  // slipped into an answer. It hands the answer on, so it can wrap a call.
  auto strict = [](const Answer& a) {
    EXPECT_NO_THROW((void)a.json.dump()) << a.text;
    return a;
  };
  auto percent = [](std::string_view text) {
    std::string out;
    // The byte must be unsigned: as a negative char, E9 would be widened and printed with more
    // than two digits, and isalnum would have undefined behaviour. The buffer holds the percent
    // sign, two digits and the closing NUL.
    for (unsigned char c : text) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += std::isalnum(c) || c == '.' || c == '-' || c == '_' ? std::string(1, static_cast<char>(c)) : buf;
    }
    return out;
  };

  const std::string a = registry->open_window({}), b = registry->open_window({});
  registry->window_boot(a);
  registry->window_boot(b);
  const Answer opened = strict(call("open_path", a, Json{{"path", lossless_path_text(e9)}}.dump()));
  ASSERT_EQ(opened.kind, Answer::Kind::Json) << opened.text;
  EXPECT_EQ(opened.json["meta"]["path"], lossless_path_text(e9));
  // The name is for display and shows U+FFFD in place of the bad byte. The path keeps the byte in
  // recoverable form, so only the path can tell the two files apart.
  EXPECT_EQ(opened.json["meta"]["name"], "caf\xEF\xBF\xBD.md");
  EXPECT_EQ(*registry->document_bytes(a), "e9");
  const Answer other = strict(call("open_path", b, Json{{"path", lossless_path_text(e8)}}.dump()));
  ASSERT_EQ(other.kind, Answer::Kind::Json) << other.text;
  EXPECT_EQ(other.json["focused"], false);
  EXPECT_EQ(*registry->document_bytes(b), "e8");

  const Answer saved = strict(save(a, "e9 saved", {{"x-path", percent(lossless_path_text(e9))}}));
  ASSERT_EQ(saved.kind, Answer::Kind::Json) << saved.text;
  // No dialog, and e8 untouched: the path from the header was decoded back to exactly the file
  // this window holds.
  EXPECT_TRUE(dialogs.save_requests.empty());
  EXPECT_EQ(slurp(e9), "e9 saved");
  EXPECT_EQ(slurp(e8), "e8");

  // The first eight bytes are the PNG signature, so the content starts as a PNG file does.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";
  const Answer pic = strict(run(
      Request{"save_asset", a, "application/octet-stream", Bytes(png.begin(), png.end()), {{"x-name", "shot.png"}}}));
  ASSERT_EQ(pic.kind, Answer::Kind::Json) << pic.text;
  // In the link the byte E9 appears as %E9. local_image below takes this same link and has to find
  // the picture again, which proves the round trip.
  EXPECT_EQ(pic.json["link"], "caf%E9.assets/shot.png");
  EXPECT_EQ(path_from_lossless_text(pic.json["path"].get<std::string>()), docs / "caf\xE9.assets" / "shot.png");
  const Answer shown = call("local_image", a, Json{{"src", pic.json["link"]}}.dump());
  ASSERT_EQ(shown.kind, Answer::Kind::Bytes) << shown.text;
  EXPECT_EQ(*shown.bytes, png);

  const Answer recent = strict(call("recent_list", a));
  ASSERT_EQ(recent.json.size(), 2u);
  EXPECT_NE(recent.json[0]["path"], recent.json[1]["path"]);
}

TEST_F(RegistryTest, NewWindowsForNothingOrAFile) {
  spit(docs / "a.md", "a");
  const std::string a = window_with(docs / "a.md");
  windows.calls.clear();
  // A null path asks for a blank window, which is not marked as a start window. The label is doc-2
  // because the first window used 0 and 1.
  call("open_in_new_window", a, R"({"path":null})");
  call("open_in_new_window", a, R"({"path":"a.md"})");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"open doc-2", "forward " + a}));
  const BootPayload blank = registry->window_boot("doc-2");
  EXPECT_FALSE(blank.path);
  EXPECT_FALSE(blank.startup);

  windows.fail_open = true;
  EXPECT_EQ(call("open_in_new_window", a, R"({"path":null})").text, "A new window could not be opened (no display).");
}

// The booted window has an entry in the registry table, while the other still has its boot record
// in the pending table. Closing either kind must clear what it holds.
TEST_F(RegistryTest, DestroyedWindowsLeaveNothingBehind) {
  const std::string booted = registry->open_window({});
  registry->window_boot(booted);
  const std::string never = registry->open_window({});
  registry->window_destroyed(booted);
  registry->window_destroyed(never);
  std::lock_guard l1(shell.registry_lock);
  EXPECT_TRUE(shell.registry.empty());
  std::lock_guard l2(shell.pending_lock);
  EXPECT_TRUE(shell.pending.empty());
}

// A cancelled dialog and a choice without a local path both answer null here, whereas a save
// reports the second as an error. The fourth call finds the script empty, which plays a dialog
// that fails.
TEST_F(RegistryTest, PickFileAnswersThePathOrNull) {
  const std::string label = registry->open_window({});
  dialogs.answers.push_back(ScriptedDialogs::chose(docs / "p.md"));
  dialogs.answers.push_back(ScriptedDialogs::cancel());
  dialogs.answers.push_back(DialogChoice{false, std::nullopt});
  EXPECT_EQ(call("pick_file", label).json, Json((docs / "p.md").string()));
  EXPECT_TRUE(call("pick_file", label).json.is_null());
  EXPECT_TRUE(call("pick_file", label).json.is_null());
  EXPECT_EQ(call("pick_file", label).text, "The file dialog could not be opened.");
}

}  // namespace
}  // namespace mirn
