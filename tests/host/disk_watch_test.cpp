// Disk watching against real files, real inotify and real watcher threads.
// Waits are for conditions with generous deadlines; a fixed pause is used
// only to show that something does not happen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "files/fs_primitives.h"
#include "files/kept_copies.h"
#include "files_support.h"
#include "platform/posix/inotify_watch.h"
#include "recording_shell.h"
#include "shell/disk_watch.h"
#include "shell/document_commands.h"

namespace mirn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_files::read_file;
using testing_files::TempDir;
using testing_files::write_file;

constexpr auto kDeadline = 10s;  // for something that must happen
constexpr auto kQuiet = 800ms;   // to see that nothing more happens

class NoDialogs : public Dialogs {
 public:
  DialogChoice open_file(const std::string&, const std::vector<FileFilter>&) override {
    throw std::runtime_error("no dialog here");
  }
  DialogChoice save_file(const std::string&, const SaveDialogRequest&) override {
    throw std::runtime_error("no dialog here");
  }
};

// "changed ro=0 copy" style, enough to compare sequences of events.
std::string brief(const RecordingShell::Event& e) {
  std::string s = e.payload.value("kind", "?") + " ro=" + (e.payload.value("readonly", false) ? "1" : "0");
  if (!e.payload["copy"].is_null()) s += " copy";
  if (e.payload.value("folderGone", false)) s += " folder-gone";
  if (e.payload.value("tooLarge", false)) s += " too-large";
  return s;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = kDeadline) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return pred();
}

struct DiskWatchTest : ::testing::Test {
  TempDir tmp{"mirn-watch"};
  testing_files::EnvScope env;
  fs::path docs = tmp / "docs";
  RecordingShell windows;
  NoDialogs dialogs;
  WindowTable shell;

  // Every check starts with one read: counting reads per file counts checks.
  std::mutex reads_mutex;
  std::map<fs::path, std::vector<Clock::time_point>> reads;
  std::function<void(const fs::path&)> before_read;

  DiskWatchContext context{shell,
                           windows,
                           platform::open_inotify_watch,
                           [this](const fs::path& p, std::string& out, std::uint64_t limit) {
                             {
                               std::lock_guard lock(reads_mutex);
                               reads[p].push_back(Clock::now());
                             }
                             if (before_read) before_read(p);
                             return fsp::read_whole(p, out, limit);
                           },
                           {}};
  std::unique_ptr<Registry> registry;
  BlockingPool pool{2};
  Dispatcher dispatcher{pool};

  void SetUp() override {
    env.set("XDG_DATA_HOME", (tmp / "data").string());
    env.set("HOME", (tmp / "home").string());
    fs::create_directories(docs);
    windows.windows.clear();
    registry = std::make_unique<Registry>(shell, windows,
                                          Registry::Hooks{[this](const std::string& label, const fs::path& path) {
                                                            return start_watching(context, label, path);
                                                          },
                                                          nullptr, nullptr});
    register_document_commands(dispatcher, *registry, dialogs, windows, docs);
  }

  void TearDown() override {
    // Threads end before the state they share goes away.
    std::vector<std::shared_ptr<WatchHandle>> handles;
    {
      std::lock_guard lock(shell.registry_lock);
      for (auto& [label, e] : shell.registry) handles.push_back(std::move(e.watcher));
    }
    handles.clear();
    pool.shutdown();
  }

  Answer call(const std::string& name, const std::string& label, const std::string& args = "{}") {
    return run(Request{name, label, "application/json", Bytes(args.begin(), args.end()), {}});
  }
  Answer run(Request r) {
    std::promise<Answer> p;
    dispatcher.dispatch(std::move(r), [&](Answer a) { p.set_value(std::move(a)); });
    return p.get_future().get();
  }
  std::string untitled() {
    std::string label = registry->open_window({});
    registry->window_boot(label);
    return label;
  }
  // A booted window showing `file`, watched from here on.
  std::string window_with(const fs::path& file) {
    const std::string label = untitled();
    Answer a = call("open_path", label, Json{{"path", file.string()}}.dump());
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.text;
    return label;
  }

  std::size_t reads_of(const fs::path& p) {
    std::lock_guard lock(reads_mutex);
    auto it = reads.find(p);
    return it == reads.end() ? 0 : it->second.size();
  }
  std::vector<Clock::time_point> read_times(const fs::path& p) {
    std::lock_guard lock(reads_mutex);
    return reads[p];
  }
  std::vector<std::string> briefs(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& e : windows.events())
      if (e.label == label) out.push_back(brief(e));
    return out;
  }
  // Waits for a check of `p` beyond `before` and for `events` events in all,
  // then a little longer so that a stray extra one would be seen.
  void settle(const fs::path& p, std::size_t before, std::size_t events) {
    EXPECT_TRUE(eventually([&] { return reads_of(p) > before; })) << "no check of " << p;
    EXPECT_TRUE(windows.wait_for_events(events, kDeadline));
    std::this_thread::sleep_for(kQuiet);
  }
  WindowEntry entry(const std::string& label) {
    std::lock_guard lock(shell.registry_lock);
    WindowEntry copy = shell.registry.at(label);
    copy.watcher = nullptr;
    return copy;
  }
};

TEST(DiskWatchParts, FingerprintIsFnv1aXorLength) {
  // Published FNV-1a 64 values, then XOR-ed with the byte count.
  EXPECT_EQ(change_fingerprint(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(change_fingerprint("a"), 0xaf63dc4c8601ec8cull ^ 1);
  EXPECT_EQ(change_fingerprint("foobar"), 0x85944171f73967e8ull ^ 6);
  // Bytes above 0x7F count as unsigned.
  EXPECT_NE(change_fingerprint("\xff"), change_fingerprint("\x7f"));
}

TEST(DiskWatchParts, NoticeFilter) {
  struct Case {
    FolderNotice notice;
    bool passes;
  };
  const Case cases[] = {
      {{{"a.md"}, false}, true},  {{{"b.md", "a.md"}, false}, true},  // a rename names both ends
      {{{}, true}, true},                                             // lost track: look again
      {{{"b.md"}, false}, false}, {{{"a.md~"}, false}, false},       {{{".a.md.swp"}, false}, false},
      {{{"A.md"}, false}, false},  // names are case-sensitive here
      {{{}, false}, false},
  };
  for (const auto& c : cases) {
    std::string names;
    for (const auto& n : c.notice.names) names += n + ",";
    EXPECT_EQ(notice_concerns(c.notice, "a.md"), c.passes) << names << " rescan=" << c.notice.rescan;
  }
}

TEST_F(DiskWatchTest, NothingToWatchGivesNoHandle) {
  write_file(docs / "a.md", "x");
  EXPECT_EQ(start_watching(context, "doc-9", "a.md"), nullptr);                    // no folder
  EXPECT_EQ(start_watching(context, "doc-9", docs / ""), nullptr);                 // no file name
  EXPECT_EQ(start_watching(context, "doc-9", tmp / "nowhere" / "a.md"), nullptr);  // folder missing
  EXPECT_NE(start_watching(context, "doc-9", docs / "a.md"), nullptr);
}

TEST_F(DiskWatchTest, CheckAnswersForWindowsItDoesNotConcern) {
  write_file(docs / "a.md", "new");
  write_file(docs / "b.md", "b");
  const std::string none = "doc-77";
  const std::string blank = untitled();
  const std::string other = window_with(docs / "b.md");
  EXPECT_EQ(disk_check(context, none, docs / "a.md"), CheckResult::Done);
  EXPECT_EQ(disk_check(context, blank, docs / "a.md"), CheckResult::Done);
  EXPECT_EQ(disk_check(context, other, docs / "a.md"), CheckResult::Done);
  // the host is writing the file: later
  const std::string mine = window_with(docs / "a.md");
  registry->begin_save(mine, docs / "a.md");
  write_file(docs / "a.md", "written by the host");
  EXPECT_EQ(disk_check(context, mine, docs / "a.md"), CheckResult::Deferred);
  EXPECT_TRUE(windows.events().empty());
  EXPECT_EQ(entry(mine).disk_state, DiskState::InStep);
}

TEST_F(DiskWatchTest, OutsideChangeGoesToItsWindowOnly) {
  write_file(docs / "a.md", "one");
  write_file(docs / "b.md", "bee");
  const std::string a = window_with(docs / "a.md");
  const std::string b = window_with(docs / "b.md");

  write_file(docs / "a.md", "two");
  settle(docs / "a.md", 0, 1);
  const auto events = windows.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].label, a);
  EXPECT_EQ(events[0].name, "mirn-disk");
  EXPECT_EQ(events[0].payload.dump(), R"({"kind":"changed","readonly":false,"copy":null})");
  // b's watcher saw a.md's notices and did not even look at b.md
  EXPECT_EQ(reads_of(docs / "b.md"), 0u);
  EXPECT_TRUE(briefs(b).empty());
  // the check leaves the known bytes alone
  EXPECT_EQ(*registry->document_bytes(a), "one");
  EXPECT_EQ(entry(a).disk_state, DiskState::Changed);
}

TEST_F(DiskWatchTest, ChangeToAnotherFileInTheFolderSendsNothing) {
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  write_file(docs / "notes.md", "sibling");
  write_file(docs / "notes.md", "sibling again");
  fs::rename(docs / "notes.md", docs / "notes2.md");
  ::chmod((docs / "notes2.md").c_str(), 0444);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(reads_of(docs / "a.md"), 0u);
  EXPECT_TRUE(windows.events().empty());
  // the watch is alive all the same
  write_file(docs / "a.md", "two");
  settle(docs / "a.md", 0, 1);
  EXPECT_EQ(briefs(a), std::vector<std::string>{"changed ro=0"});
}

TEST_F(DiskWatchTest, ChangeWithUnsavedEditsKeepsTheDiskVersion) {
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  ASSERT_EQ(call("set_dirty", a, R"({"dirty":true})").kind, Answer::Kind::Json);

  write_file(docs / "a.md", "theirs");
  settle(docs / "a.md", 0, 1);
  const auto events = windows.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["kind"], "changed");
  ASSERT_TRUE(events[0].payload["copy"].is_string());
  const fs::path copy = events[0].payload["copy"].get<std::string>();
  EXPECT_TRUE(in_copies_folder(copy)) << copy;
  EXPECT_TRUE(copy.filename().string().ends_with("-disk.md")) << copy;
  EXPECT_EQ(read_file(copy), "theirs");
  // the window's own version is untouched: the page still has it
  EXPECT_EQ(*registry->document_bytes(a), "one");
}

// A file grown past what a document may hold is reported without reading it
// whole and without a copy: the outside version stays on disk, and the
// window's own bytes are untouched. Sparse, so the test costs no disk.
TEST_F(DiskWatchTest, AChangeBeyondTheDocumentLimitIsReportedWithoutACopy) {
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  registry->set_dirty(a, true);
  fs::resize_file(docs / "a.md", 67'108'864 + (1u << 20));
  settle(docs / "a.md", 0, 1);
  auto events = windows.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"kind":"changed","readonly":false,"copy":null,"tooLarge":true})");
  EXPECT_FALSE(fs::exists(tmp / "data" / "com.vaun.mirn.windows" / "versions"));
  EXPECT_EQ(*registry->document_bytes(a), "one");

  // It grows further: reported again.
  fs::resize_file(docs / "a.md", 67'108'864 + (2u << 20));
  settle(docs / "a.md", reads_of(docs / "a.md"), 2);
  EXPECT_EQ(windows.events().size(), 2u);
}

TEST_F(DiskWatchTest, AFailedCopyStillReportsTheChange) {
  // A file where the data folder should be: no copy can be kept.
  write_file(tmp / "data", "in the way");
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  registry->set_dirty(a, true);
  write_file(docs / "a.md", "theirs");
  settle(docs / "a.md", 0, 1);
  EXPECT_EQ(briefs(a), std::vector<std::string>{"changed ro=0"});
}

// Each story is one window on "one"; every step must produce exactly the
// events listed, no more.
TEST_F(DiskWatchTest, StoriesOfOutsideChanges) {
  struct Step {
    const char* what;
    std::function<void(const fs::path&)> act;
    std::vector<std::string> events;
  };
  auto put = [](std::string bytes) { return [bytes](const fs::path& p) { write_file(p, bytes); }; };
  auto away = [](const fs::path& p) { fs::rename(p, p.string() + ".bak"); };
  auto back = [](const fs::path& p) { fs::rename(p.string() + ".bak", p); };
  auto mode = [](mode_t m) { return [m](const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), m), 0); }; };
  // How other programs save: a temporary file renamed over the document.
  auto replace = [](std::string bytes) {
    return [bytes](const fs::path& p) {
      const fs::path t = p.parent_path() / ".tmp-other-program";
      write_file(t, bytes);
      fs::rename(t, p);
    };
  };
  struct Story {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Story> stories = {
      {"edits",
       {{"other bytes", put("two"), {"changed ro=0"}},
        {"the same other bytes again", put("two"), {}},
        {"newer bytes", put("three"), {"changed ro=0"}},
        {"back to the known bytes", put("one"), {"same ro=0"}},
        {"known bytes again", put("one"), {}}}},
      {"delete and restore",
       {{"delete", [](const fs::path& p) { fs::remove(p); }, {"deleted ro=0"}},
        {"restored unchanged", put("one"), {"same ro=0"}},
        {"delete again", [](const fs::path& p) { fs::remove(p); }, {"deleted ro=0"}},
        {"restored with other bytes", put("other"), {"changed ro=0"}}}},
      {"rename away and back", {{"renamed away", away, {"deleted ro=0"}}, {"renamed back", back, {"same ro=0"}}}},
      {"write protection",
       {{"made read-only", mode(0444), {"readonly ro=1"}},
        {"again read-only", mode(0440), {}},
        {"writable", mode(0644), {"readonly ro=0"}}}},
      {"replaced by rename",
       {{"replaced", replace("theirs"), {"changed ro=0"}}, {"replaced back", replace("one"), {"same ro=0"}}}},
      {"protected while changed",
       {{"other bytes", put("two"), {"changed ro=0"}},
        {"made read-only", mode(0444), {"readonly ro=1"}},
        {"writable and known bytes",
         [](const fs::path& p) {
           ::chmod(p.c_str(), 0644);
           write_file(p, "one");
         },
         {"same ro=0", "readonly ro=0"}}}},
  };
  int n = 0;
  for (const auto& story : stories) {
    SCOPED_TRACE(story.name);
    const fs::path file = docs / ("story" + std::to_string(n++) + ".md");
    write_file(file, "one");
    const std::string label = window_with(file);
    std::size_t seen = 0;
    for (const auto& step : story.steps) {
      SCOPED_TRACE(step.what);
      const std::size_t before = reads_of(file);
      step.act(file);
      settle(file, before, seen + step.events.size());
      auto all = briefs(label);
      std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
      EXPECT_EQ(fresh, step.events);
      seen = all.size();
    }
    registry->window_destroyed(label);
  }
}

TEST_F(DiskWatchTest, FolderMovedAwayCountsAsLostTrack) {
  const fs::path folder = docs / "sub";
  fs::create_directories(folder);
  write_file(folder / "a.md", "one");
  const std::string a = window_with(folder / "a.md");
  // No notice names a.md: only the folder's own watch says it moved.
  fs::rename(folder, docs / "sub-moved");
  settle(folder / "a.md", 0, 1);
  // Save cannot put it back where it was: the page is told so.
  EXPECT_EQ(briefs(a), std::vector<std::string>{"deleted ro=0 folder-gone"});

  // A new folder in its place is watched again: the file there, and later
  // changes to it, are seen.
  fs::create_directories(folder);
  write_file(folder / "a.md", "two");
  settle(folder / "a.md", reads_of(folder / "a.md"), 2);
  write_file(folder / "a.md", "three");
  settle(folder / "a.md", reads_of(folder / "a.md"), 3);
  EXPECT_EQ(briefs(a), (std::vector<std::string>{"deleted ro=0 folder-gone", "changed ro=0", "changed ro=0"}));
}

TEST_F(DiskWatchTest, TheHostsOwnSaveIsNotReported) {
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  registry->set_dirty(a, true);
  const std::string mine = "mine, saved";
  Answer saved = run(Request{"save_document", a, "application/octet-stream", Bytes(mine.begin(), mine.end()), {}});
  ASSERT_EQ(saved.kind, Answer::Kind::Json) << saved.text;
  ASSERT_EQ(read_file(docs / "a.md"), mine);
  EXPECT_TRUE(eventually([&] { return reads_of(docs / "a.md") > 0; })) << "the save was not looked at";
  std::this_thread::sleep_for(kQuiet);
  EXPECT_TRUE(windows.events().empty());
}

// While the host writes the file, checks wait for it; how the save ends
// decides what the page hears.
TEST_F(DiskWatchTest, ChecksWaitWhileTheHostSaves) {
  struct Case {
    const char* name;
    bool succeeds;
    std::vector<std::string> events;
  };
  const Case cases[] = {{"save succeeds", true, {}}, {"save fails", false, {"changed ro=0"}}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = docs / ("saving" + std::to_string(n++) + ".md");
    write_file(file, "one");
    const std::string label = window_with(file);
    registry->begin_save(label, file);
    write_file(file, "new");
    // several deferred checks, about 100 ms apart, none reported
    ASSERT_TRUE(eventually([&] { return reads_of(file) >= 3; }));
    EXPECT_TRUE(briefs(label).empty());
    const std::size_t before = reads_of(file);
    if (c.succeeds)
      registry->finish_save(label, file, "new");
    else
      registry->abandon_save(label);
    settle(file, before, c.events.size());
    EXPECT_EQ(briefs(label), c.events);
    // once done, the retries stop
    const std::size_t after = reads_of(file);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(reads_of(file), after);
  }
}

TEST_F(DiskWatchTest, ASaveThatNeverEndsDropsTheRound) {
  context.timing.retry = 20ms;
  context.timing.checks = 5;
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  registry->begin_save(a, docs / "a.md");
  write_file(docs / "a.md", "two");
  ASSERT_TRUE(eventually([&] { return reads_of(docs / "a.md") >= 5; }));
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(reads_of(docs / "a.md"), 5u);
  // the round is gone: clearing the flag alone brings no check
  registry->abandon_save(a);
  std::this_thread::sleep_for(kQuiet);
  EXPECT_EQ(reads_of(docs / "a.md"), 5u);
  EXPECT_TRUE(windows.events().empty());
  // the next notice starts a new round
  write_file(docs / "a.md", "three");
  settle(docs / "a.md", 5, 1);
  EXPECT_EQ(briefs(a), std::vector<std::string>{"changed ro=0"});
}

TEST_F(DiskWatchTest, ABurstOfWritesIsCheckedOnceAfterItSettles) {
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  const auto first = Clock::now();
  for (int i = 0; i < 100; ++i) write_file(docs / "a.md", "version " + std::to_string(i));
  const auto last = Clock::now();
  ASSERT_LT(last - first, 1s) << "the burst itself took too long to be one burst";
  settle(docs / "a.md", 0, 1);
  std::this_thread::sleep_for(500ms);
  const auto times = read_times(docs / "a.md");
  ASSERT_EQ(times.size(), 1u);
  EXPECT_GE(times[0] - last, 250ms) << "checked before the burst settled";
  EXPECT_EQ(briefs(a), std::vector<std::string>{"changed ro=0"});
  EXPECT_EQ(windows.events()[0].payload["kind"], "changed");
}

TEST_F(DiskWatchTest, AStreamThatNeverPausesIsStillCheckedWithinASecond) {
  write_file(docs / "a.md", "one");
  window_with(docs / "a.md");
  const auto first = Clock::now();
  // A write every 40 ms for 2.4 s: without the cap nothing would be checked
  // before 2.65 s.
  for (int i = 0; i < 60; ++i) {
    write_file(docs / "a.md", "stream " + std::to_string(i));
    std::this_thread::sleep_for(40ms);
  }
  ASSERT_TRUE(eventually([&] { return reads_of(docs / "a.md") > 0; }));
  const auto times = read_times(docs / "a.md");
  EXPECT_LT(times[0] - first, 1800ms);
  EXPECT_GE(times[0] - first, 250ms);
}

// Dropping the handle ends the thread at once, whatever it is waiting for.
TEST_F(DiskWatchTest, DroppingTheHandleEndsTheThreadPromptly) {
  struct Case {
    const char* name;
    std::function<void(const std::string& label, const fs::path&)> before;
  };
  const Case cases[] = {
      {"waiting for a notice", [](const std::string&, const fs::path&) {}},
      {"in the quiet period", [](const std::string&, const fs::path& p) { write_file(p, "two"); }},
      {"retrying while the host saves",
       [this](const std::string& label, const fs::path& p) {
         context.timing.retry = 5s;
         registry->begin_save(label, p);
         const std::size_t before = reads_of(p);
         write_file(p, "two");
         ASSERT_TRUE(eventually([&] { return reads_of(p) > before; }));
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = docs / ("drop" + std::to_string(n++) + ".md");
    write_file(file, "one");
    const std::string label = window_with(file);
    c.before(label, file);
    const auto start = Clock::now();
    registry->window_destroyed(label);  // drops the handle; joins its thread
    EXPECT_LT(Clock::now() - start, 500ms);
    const std::size_t reads_then = reads_of(file);
    write_file(file, "three");
    std::this_thread::sleep_for(kQuiet);
    EXPECT_EQ(reads_of(file), reads_then);
    context.timing = DiskWatchTiming{};
  }
  EXPECT_TRUE(windows.events().empty());
}

TEST_F(DiskWatchTest, ASlowCheckHoldsNoLock) {
  write_file(docs / "a.md", "one");
  write_file(docs / "b.md", "bee");
  const std::string a = window_with(docs / "a.md");
  const std::string b = window_with(docs / "b.md");
  registry->set_dirty(a, true);

  std::promise<void> reading, go_on;
  std::shared_future<void> go = go_on.get_future().share();
  std::atomic<bool> first{true};
  before_read = [&](const fs::path& p) {
    if (p == docs / "a.md" && first.exchange(false)) {
      reading.set_value();
      go.wait();
    }
  };
  // Whether the registry lock was free while each event was sent, tried
  // from another thread so the sender's own hold would show.
  std::atomic<int> sent_unlocked{0}, sent{0};
  windows.on_emit = [&](const RecordingShell::Event&) {
    ++sent;
    // Detached: if the sender holds the lock, the probe finishes only later.
    auto taken = std::make_shared<std::promise<void>>();
    auto done = taken->get_future();
    std::thread([&mutex = shell.registry_lock, taken] {
      std::lock_guard lock(mutex);
      taken->set_value();
    }).detach();
    if (done.wait_for(2s) == std::future_status::ready) ++sent_unlocked;
  };

  write_file(docs / "a.md", "theirs");
  ASSERT_EQ(reading.get_future().wait_for(kDeadline), std::future_status::ready);
  // The check of a.md is stuck in its read; both windows still answer.
  auto other = std::async(std::launch::async, [&] { return call("set_dirty", b, R"({"dirty":true})"); });
  auto same = std::async(std::launch::async, [&] { return call("document_bytes", a); });
  EXPECT_EQ(other.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(same.wait_for(2s), std::future_status::ready);
  go_on.set_value();
  EXPECT_EQ(*same.get().bytes, "one");
  other.get();
  ASSERT_TRUE(windows.wait_for_events(1, kDeadline));
  EXPECT_EQ(sent.load(), 1);
  EXPECT_EQ(sent_unlocked.load(), 1);
  EXPECT_EQ(briefs(a), std::vector<std::string>{"changed ro=0 copy"});
}

TEST_F(DiskWatchTest, ReloadTakesTheFileAsItNowIs) {
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  registry->set_dirty(a, true);
  write_file(docs / "a.md", "two");
  settle(docs / "a.md", 0, 1);
  ASSERT_EQ(::chmod((docs / "a.md").c_str(), 0444), 0);
  ASSERT_TRUE(windows.wait_for_events(2, kDeadline));

  Answer got = call("reload_document", a);
  ASSERT_EQ(got.kind, Answer::Kind::Bytes) << got.text;
  EXPECT_EQ(*got.bytes, "two");
  const WindowEntry e = entry(a);
  EXPECT_EQ(*e.disk_bytes, "two");
  EXPECT_EQ(e.disk_state, DiskState::InStep);
  EXPECT_TRUE(e.readonly);
  EXPECT_FALSE(e.dirty);
  EXPECT_EQ(*registry->document_bytes(a), "two");

  // The reloaded bytes are now the known ones: the old content is a change.
  ::chmod((docs / "a.md").c_str(), 0644);
  const std::size_t before = reads_of(docs / "a.md");
  const std::size_t events = windows.events().size();
  write_file(docs / "a.md", "one");
  settle(docs / "a.md", before, events + 2);
  auto all = briefs(a);
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(events), all.end()),
            (std::vector<std::string>{"changed ro=0", "readonly ro=0"}));
}

TEST_F(DiskWatchTest, ReloadFailures) {
  write_file(docs / "a.md", "one");
  struct Case {
    const char* name;
    std::function<std::string()> label;  // prepares the window and its file
    std::string text;
  };
  const Case cases[] = {
      {"untitled window", [&] { return untitled(); }, "This document has no file yet."},
      {"no window", [] { return std::string("doc-99"); }, "This document has no file yet."},
      {"file gone",
       [&] {
         auto l = window_with(docs / "a.md");
         fs::remove(docs / "a.md");
         return l;
       },
       "a.md could not be found."},
      {"not text",
       [&] {
         write_file(docs / "b.md", "b");
         auto l = window_with(docs / "b.md");
         write_file(docs / "b.md", std::string("\xC3\x28", 2));
         return l;
       },
       "This file is not UTF-8 or UTF-16. It has not been changed."},
      {"now a folder",
       [&] {
         write_file(docs / "c.md", "c");
         auto l = window_with(docs / "c.md");
         fs::remove(docs / "c.md");
         fs::create_directory(docs / "c.md");
         return l;
       },
       "c.md is a folder, not a document."},
      {"too large",
       [&] {
         write_file(docs / "d.md", "d");
         auto l = window_with(docs / "d.md");
         ::truncate((docs / "d.md").c_str(), 64 * 1024 * 1024 + 1);
         return l;
       },
       "Mirn opens files up to 64 MB."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string label = c.label();
    const std::string known = *registry->document_bytes(label);
    Answer got = call("reload_document", label);
    EXPECT_EQ(got.kind, Answer::Kind::Error);
    EXPECT_EQ(got.text, c.text);
    // a failed reload changes nothing the window knows
    EXPECT_EQ(*registry->document_bytes(label), known);
  }
}

// A FIFO in the file's place is refused at once rather than waited on; a
// window that closed before its reload is recorded is told so.
TEST_F(DiskWatchTest, ReloadOfAFifoAndForAWindowThatClosedMeanwhile) {
  // The watcher must not look at the pipe below itself.
  context.read = [](const fs::path&, std::string&, std::uint64_t) { return fsp::Read::Failed; };
  write_file(docs / "a.md", "one");
  const std::string a = window_with(docs / "a.md");
  fs::remove(docs / "a.md");
  ASSERT_EQ(::mkfifo((docs / "a.md").c_str(), 0600), 0);
  std::promise<Answer> answer;
  dispatcher.dispatch(Request{"reload_document", a, "application/json", Bytes{'{', '}'}, {}},
                      [&](Answer x) { answer.set_value(std::move(x)); });
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(kDeadline), std::future_status::ready);
  const Answer got = future.get();
  EXPECT_EQ(got.kind, Answer::Kind::Error);
  EXPECT_EQ(got.text, "a.md could not be read.");
  EXPECT_EQ(*registry->document_bytes(a), "one");

  registry->window_destroyed(a);
  EXPECT_EQ(testing_files::failure_of([&] { registry->record_reload(a, "fresh", false); }), "This window has closed.");
}

}  // namespace
}  // namespace mirn
