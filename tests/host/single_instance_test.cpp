/*
 * Runs UnixSingleInstance against itself and against real second processes. spawn starts the
 * program that probe names, launch passes it the test's folder and waits for its exit code, and
 * that code tells whether it handed over, became first or failed. Every test gets a fresh folder,
 * so no lock or socket is shared between tests. The order within a test matters: the first
 * instance must hold the lock, and where a hand-over is expected must also listen, before the
 * second launch begins.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/posix/unix_single_instance.h"

extern char** environ;

namespace mirn::platform {
namespace {

namespace fs = std::filesystem;

// posix_spawn does not search PATH, so without the variable the bare name is looked up in the
// working directory.
const char* probe() {
  const char* p = std::getenv("MIRN_SINGLE_INSTANCE_PROBE");
  return p ? p : "single_instance_probe";
}

// With out_fd set, the child's standard output goes into a pipe whose reading end the caller gets
// and must close. The caller must also wait for the returned pid.
pid_t spawn(const std::vector<std::string>& args, int* out_fd = nullptr) {
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until posix_spawn has returned.
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2];
  if (out_fd) {
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd) {
    // Unless the parent drops its own writing end, a read would block forever after a child that
    // ended without printing.
    close(fds[1]);
    *out_fd = fds[0];
  }
  return pid;
}

// A process ended by a signal has no exit code and gives -1, which no expected code equals.
int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SingleInstanceTest : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    // mkdtemp fills in the X's and makes the folder for its owner alone, which acquire insists on.
    std::string tmpl = (fs::temp_directory_path() / "mirn-si-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    folder = tmpl;
  }
  void TearDown() override { fs::remove_all(folder); }
  int launch(std::vector<std::string> args) {
    // launch({"a.md"}) thus runs the probe with FOLDER, "launch" and "a.md".
    args.insert(args.begin(), {probe(), folder.string(), "launch"});
    return wait_exit(spawn(args));
  }
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverItsFolderAndArgumentsAndEnds) {
  UnixSingleInstance first("com.vaun.mirn.windows", folder.string());
  ASSERT_EQ(first.acquire({"/me", {}}), SingleInstance::Role::First);
  std::mutex m;
  std::condition_variable cv;
  std::vector<Handover> got;
  first.listen([&](Handover h) {
    std::lock_guard lock(m);
    got.push_back(std::move(h));
    cv.notify_all();
  });

  EXPECT_EQ(launch({"notes.md", "--flag", "", "/abs/b.md", "caf\xC3\xA9 one.md"}), 0);
  EXPECT_EQ(launch({}), 0);
  std::unique_lock lock(m);
  // The predicate is checked under the lock, so a hand-over that came before the wait is not
  // missed. Five seconds only bound a failure.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].cwd, "/probe/cwd");
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"notes.md", "--flag", "", "/abs/b.md", "caf\xC3\xA9 one.md"}));
  EXPECT_TRUE(got[1].args.empty());
}

// Arguments and folders are bytes: a launch with a Latin-1 name hands it
// over exactly, and two such names stay two.
TEST_F(SingleInstanceTest, ArgumentsThatAreNotUtf8AreHandedOverExactly) {
  UnixSingleInstance first("com.vaun.mirn.windows", folder.string());
  ASSERT_EQ(first.acquire({"/me", {}}), SingleInstance::Role::First);
  std::mutex m;
  std::condition_variable cv;
  std::vector<Handover> got;
  first.listen([&](Handover h) {
    std::lock_guard lock(m);
    got.push_back(std::move(h));
    cv.notify_all();
  });
  const std::vector<std::string> args = {"caf\xE9.md", "caf\xE8.md", "\xEF\x9F\xA9.md", "ok \xC3\xA9.md", "\xFF"};
  EXPECT_EQ(launch(args), 0);  // another process, as a second launch is
  UnixSingleInstance second("com.vaun.mirn.windows", folder.string());
  // Two instances within one process must also see each other's lock, not just two processes.
  EXPECT_EQ(second.acquire({"/home/w/d\xE9j\xE0", {"a.md"}, "files-4711_TIME123"}), SingleInstance::Role::HandedOver);
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].args, args);
  // The probe sets no startup id, so the field must arrive empty rather than missing or left over.
  EXPECT_EQ(got[0].startup_id, "");
  EXPECT_EQ(got[1].cwd, "/home/w/d\xE9j\xE0");
  // The launcher's feedback id travels with the hand-over.
  EXPECT_EQ(got[1].startup_id, "files-4711_TIME123");
}

TEST_F(SingleInstanceTest, TheLockIsFreeOnceTheFirstHasEnded) {
  {
    UnixSingleInstance first("com.vaun.mirn.windows", folder.string());
    ASSERT_EQ(first.acquire({"/me", {}}), SingleInstance::Role::First);
    first.listen([](Handover) {});
  }
  // The inner scope has ended the first instance and its listener, so exit code 3 means that this
  // launch became first.
  EXPECT_EQ(launch({"a.md"}), 3);
}

TEST_F(SingleInstanceTest, AKilledFirstLeavesNothingThatBlocksTheNext) {
  int out = -1;
  pid_t holder = spawn({probe(), folder.string(), "hold"}, &out);
  char buf[8] = {};
  // Blocks until the probe prints "ready", by which time it holds the lock. A probe that failed
  // closes the pipe and the read gives 0.
  ASSERT_GT(read(out, buf, sizeof buf), 0);
  close(out);
  kill(holder, SIGKILL);
  // Only after this wait is the killed process surely gone, and its lock with it.
  wait_exit(holder);
  ASSERT_TRUE(fs::exists(folder / "com.vaun.mirn.windows.sock"));  // left behind
  UnixSingleInstance next("com.vaun.mirn.windows", folder.string());
  EXPECT_EQ(next.acquire({"/me", {}}), SingleInstance::Role::First);
}

// The socket file removed while the first runs (a clean-up of the runtime
// folder, say): the first makes it again, and the next launch still hands over.
TEST_F(SingleInstanceTest, ARemovedSocketIsMadeAgainAndTheNextLaunchHandsOver) {
  UnixSingleInstance first("com.vaun.mirn.windows", folder.string());
  ASSERT_EQ(first.acquire({"/me", {}}), SingleInstance::Role::First);
  std::atomic<int> got{0};
  first.listen([&](Handover) { ++got; });
  fs::remove(folder / "com.vaun.mirn.windows.sock");
  // The launch must find the remade socket by itself, as nothing here waits for it to appear.
  EXPECT_EQ(launch({"a.md"}), 0);
  EXPECT_EQ(got.load(), 1);
}

// A first that holds the lock but never answers (stopped, or wedged): the
// next launch gives up within seconds with one sentence for the user.
TEST_F(SingleInstanceTest, AFirstThatDoesNotAnswerIsReportedInOneSentence) {
  int out = -1;
  pid_t holder = spawn({probe(), folder.string(), "hold"}, &out);  // holds, never listens
  char buf[8] = {};
  ASSERT_GT(read(out, buf, sizeof buf), 0);
  close(out);
  UnixSingleInstance next("com.vaun.mirn.windows", folder.string());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(next.acquire({"/me", {"a.md"}}), SingleInstance::Role::Failed);
  // Bounds the whole attempt, so a wait without a time limit inside acquire fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(next.problem(),
            "Mirn is already running but is not answering: close its windows, or end it in your system monitor, "
            "and start Mirn again.");
  kill(holder, SIGKILL);
  wait_exit(holder);
}

TEST_F(SingleInstanceTest, ASharedFolderIsRefused) {
  // Mode 0755: others can read and enter the folder but not write to it, and that alone must be
  // enough to refuse it.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  UnixSingleInstance first("com.vaun.mirn.windows", folder.string());
  EXPECT_EQ(first.acquire({"/me", {}}), SingleInstance::Role::Failed);
  EXPECT_NE(first.problem().find("not private"), std::string::npos);
}

}  // namespace
}  // namespace mirn::platform
