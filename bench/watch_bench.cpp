// One disk check of a 64 MiB document, as the watcher runs it after a burst
// of notifications: whole read, write-protection query, comparison with the
// known bytes and, for other bytes, the fingerprint.
//   MIRN_BENCH_DIR  folder for the files (default: $TMPDIR, then /tmp)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/disk_watch.h"

namespace {

using namespace mirn;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 64 * 1024 * 1024;

// Counts what the checks send; no window behind it.
class CountingShell : public WindowShell {
 public:
  std::size_t sent = 0;
  void open_window(const std::string&, const Placement&) override {}
  bool has_window(const std::string&) const override { return true; }
  std::vector<std::string> window_labels() const override { return {}; }
  void bring_forward(const std::string&) override {}
  void set_title(const std::string&, const std::string&) override {}
  void set_size(const std::string&, int, int) override {}
  void set_fullscreen(const std::string&, bool) override {}
  WindowState window_state(const std::string&) const override { return {}; }
  void request_close(const std::string&) override {}
  void leave_step(const std::string&, const std::string&, std::function<void(bool)> answer) override { answer(true); }
  void destroy(const std::string&) override {}
  void set_menu(const std::string&, const std::vector<MenuItem>&) override {}
  void update_menu_item(const std::string&, const std::string&, const MenuItemChange&) override {}
  void popup_menu(const std::string&, const std::vector<MenuItem>&, double, double,
                  std::function<void(std::optional<std::string>)>) override {}
  void emit(const std::string&, const std::string&, const Json&) override { ++sent; }
  void run_on_main(std::function<void()> work) override { work(); }
  void set_destroyed_handler(std::function<void(const std::string&)>) override {}
  std::optional<std::vector<Monitor>> monitors() const override { return std::nullopt; }
  void set_geometry_handler(std::function<void(const std::string&, const WindowSample&)>) override {}
  bool open_url(const std::string&) override { return false; }
};

struct BenchFolder {
  fs::path path;
  BenchFolder() {
    const char* env = std::getenv("MIRN_BENCH_DIR");
    if (!env || !*env) env = std::getenv("TMPDIR");
    std::string tmpl = std::string(env && *env ? env : "/tmp") + "/mirn-watch-bench-XXXXXX";
    if (::mkdtemp(tmpl.data())) path = tmpl;
    // Kept copies go here too, never into the user's data folder.
    if (!path.empty()) ::setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
  }
  ~BenchFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

const fs::path& folder() {
  static BenchFolder f;
  return f.path;
}

const std::string& text() {
  static const std::string t = [] {
    const std::string line = "A line of prose, as a long document holds thousands of them. Ça coûte 5 €.\n";
    std::string out;
    out.reserve(kSize);
    while (out.size() + line.size() <= kSize) out += line;
    out.append(kSize - out.size(), 'x');
    return out;
  }();
  return t;
}

bool write_whole(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0;
}

struct Setup {
  WindowTable shell;
  CountingShell windows;
  DiskWatchContext context{shell, windows, nullptr, nullptr, {}};
  fs::path file = folder() / "watched.md";
  bool ok = false;

  // The window knows `known`; the file holds `text()`.
  explicit Setup(const std::string& known) {
    ok = !folder().empty() && write_whole(file, text());
    WindowEntry e;
    e.path = file;
    e.disk_bytes = std::make_shared<const std::string>(known);
    shell.registry.emplace("doc-1", std::move(e));
  }
  WindowEntry& entry() { return shell.registry.at("doc-1"); }
};

// The usual case after the host's own save or a touch: the same bytes.
void BM_DiskCheckSameBytes(benchmark::State& state) {
  Setup s(text());
  if (!s.ok) return state.SkipWithError("could not write the document");
  for (auto _ : state) benchmark::DoNotOptimize(disk_check(s.context, "doc-1", s.file));
  if (s.windows.sent != 0) state.SkipWithError("an event was sent");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_DiskCheckSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Other bytes, already reported: the comparison runs to the last byte and the
// fingerprint is taken, and nothing is sent.
void BM_DiskCheckChangedAgain(benchmark::State& state) {
  std::string known = text();
  known.back() = 'y';
  Setup s(known);
  if (!s.ok) return state.SkipWithError("could not write the document");
  s.entry().disk_state = DiskState::Changed;
  s.entry().change_fingerprint = change_fingerprint(text());
  for (auto _ : state) benchmark::DoNotOptimize(disk_check(s.context, "doc-1", s.file));
  if (s.windows.sent != 0) state.SkipWithError("an event was sent");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_DiskCheckChangedAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

// A new change while the page has unsaved edits: as above, plus keeping the
// disk version as a copy (written and flushed) and sending the event.
void BM_DiskCheckChangedWithCopy(benchmark::State& state) {
  std::string known = text();
  known.back() = 'y';
  Setup s(known);
  if (!s.ok) return state.SkipWithError("could not write the document");
  s.entry().dirty = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(disk_check(s.context, "doc-1", s.file));
    state.PauseTiming();
    s.entry().disk_state = DiskState::InStep;
    std::error_code ec;
    fs::remove_all(folder() / "data", ec);  // 20 copies of 64 MiB would fill a small disk
    state.ResumeTiming();
  }
  if (s.windows.sent != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("not every check sent its event");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_DiskCheckChangedWithCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fingerprint alone, one byte at a time over bytes already in memory.
void BM_ChangeFingerprint(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) benchmark::DoNotOptimize(change_fingerprint(t));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}
BENCHMARK(BM_ChangeFingerprint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
