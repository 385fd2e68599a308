#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/app_info.h"
#include "base/diagnostic.h"
#include "base/runtime.h"
#include "bridge/assets.h"
#include "bridge/bridge.h"
#include "bridge/builtins.h"
#include "bridge/spelling_commands.h"
#include "bridge/update_check.h"
#include "export/export_commands.h"
#include "files/data_folder.h"
#include "platform/gtk/automation.h"
#include "platform/gtk/clipboard_image.h"
#include "platform/gtk/desktop_recent.h"
#include "platform/gtk/file_drop.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/gtk_print.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/posix/enchant_speller.h"
#include "platform/posix/https_get.h"
#include "platform/posix/inotify_watch.h"
#include "platform/posix/paths.h"
#include "platform/posix/unix_single_instance.h"
#include "shell/disk_watch.h"
#include "shell/document_commands.h"
#include "shell/geometry.h"
#include "shell/picture_commands.h"
#include "shell/registry.h"
#include "shell/version_commands.h"

#ifdef MIRN_MEASURING_BUILD
#include "bench/measuring_commands.h"
#endif

namespace {

class BackgroundWork {
 public:
  void run(std::function<void()> work) {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    std::thread([this, work = std::move(work)] {
      try {
        work();
      } catch (const std::exception& e) {
        mirn::diagnostic(std::string("A background task failed: ") + e.what());
      } catch (...) {
        mirn::diagnostic("A background task failed.");
      }
      std::lock_guard lock(mutex_);
      --running_;
      idle_.notify_all();
    }).detach();
  }
  bool wait_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

// The page colour of the last window, so that the next one opens in it.
std::filesystem::path page_colour_file() {
  return mirn::data_folder() / "page-colour";
}

std::string read_page_colour() {
  if (!mirn::data_folder_trusted()) return {};
  // Seven bytes or nothing; a damaged file is simply not believed.
  int fd = ::open(page_colour_file().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 7) {
    char buf[7];
    if (::read(fd, buf, 7) == 7) out.assign(buf, 7);
  }
  ::close(fd);
  return mirn::platform::is_hex_colour(out) ? out : std::string();
}

void write_page_colour(const std::string& colour) {
  try {
    mirn::write_data_file(page_colour_file(), colour);
  } catch (const std::exception&) {
    // the next window opens in the default colour; nothing else depends on it
  }
}

constexpr const char* kUsage =
    "Usage: mirn [FILE...]\n"
    "Opens each FILE in a window of its own, or the start window when none is\n"
    "given. A FILE may be a path or a file: address. While Mirn runs, a second\n"
    "mirn hands its files to it and ends.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n";

void report(const std::string& line) {
  mirn::diagnostic(line);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirn;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Answered here, before any window or a running Mirn is asked for anything.
  for (const auto& a : args) {
    if (a == "--help" || a == "--version") {
      if (a == "--help")
        std::fputs(kUsage, stdout);
      else
        std::printf("%s %s\n", app::kName, app::kVersion);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
  }
  bool automation = false;
  for (const auto& a : args) automation = automation || a == "--automation";

  // 1. One process per user: a second launch hands over and ends.
  platform::UnixSingleInstance instance(app::kIdentifier);
  // A launch from a desktop carries its feedback id: a hand-over passes it on
  // so the running Mirn can end that feedback (GTK ends it for the first).
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  Handover mine{platform::current_directory(), args, startup_id ? startup_id : ""};
  switch (instance.acquire(mine)) {
    case SingleInstance::Role::HandedOver:
      return 0;
    case SingleInstance::Role::Failed:
      // A sentence for the user when there is one; a technical line otherwise.
      diagnostic(instance.problem().starts_with("Mirn ") ? instance.problem()
                                                         : std::string(app::kName) + ": " + instance.problem());
      return 1;
    case SingleInstance::Role::First:
      break;
  }

  // Work the main thread hands off (stopping watchers, small state files);
  // the process waits for it at the end, but not for ever.
  BackgroundWork background;

  // 2. The shell's facilities, the command handler and the window events.
  BlockingPool pool(std::max(4u, std::thread::hardware_concurrency()));
  Dispatcher dispatcher(pool);
  platform::GtkShellOptions options;
  options.automation = automation;
  options.diagnostic = report;
  options.background = read_page_colour();
  options.remember_background = [&background](const std::string& colour) {
    // Off the main thread: a slow disk never holds up the windows. Writers
    // take turns and each writes the newest colour, so the last one stays.
    static std::mutex newest_lock, writing;
    static std::string newest;
    {
      std::lock_guard lock(newest_lock);
      newest = colour;
    }
    background.run([] {
      std::lock_guard turn(writing);
      std::string colour_now;
      {
        std::lock_guard lock(newest_lock);
        colour_now = newest;
      }
      write_page_colour(colour_now);
    });
  };
#ifdef MIRN_MEASURING_BUILD
  options.extra_user_script = bench::probe_script();
#endif
  platform::GtkShell windows(embedded_assets(), dispatcher, options);
  WindowTable shell;
  Registry* registry_ref = nullptr;
  platform::GtkDialogs dialogs(
      windows,
      [&registry_ref](const std::string& label) {
        std::optional<std::filesystem::path> folder;
        if (registry_ref)
          if (auto path = registry_ref->path_of(label)) folder = path->parent_path();
        return folder;
      },
      automation);
  DiskWatchContext watching{shell, windows, platform::open_inotify_watch, nullptr, {}};
  Registry registry(
      shell, windows,
      Registry::Hooks{[&watching](const std::string& label, const std::filesystem::path& path) {
                        return start_watching(watching, label, path);
                      },
                      report, nullptr, [&background](std::function<void()> work) { background.run(std::move(work)); },
                      [&windows](const std::filesystem::path& path) {
                        windows.run_on_main([path] { platform::note_desktop_recent(path); });
                      }});
  registry_ref = &registry;
  register_builtins(dispatcher, windows);
  register_document_commands(dispatcher, registry, dialogs, windows, mine.cwd);
  register_version_commands(dispatcher, registry, windows);
  register_update_command(dispatcher, platform::https_get);
  register_picture_commands(dispatcher, registry);
  platform::EnchantSpeller speller;
  register_spelling_commands(dispatcher, speller);
  // Under --automation only, a check may shorten the wait for a PDF's part to see it run out.
  std::chrono::seconds pdf_limit(120);
  if (const char* limit = automation ? std::getenv("MIRN_TEST_PDF_SECONDS") : nullptr; limit && std::atoi(limit) > 0) {
    pdf_limit = std::chrono::seconds(std::atoi(limit));
  }
  platform::GtkPdfPrinter pdf_printer(windows, pdf_limit);
  register_export_commands(dispatcher, registry, dialogs, pdf_printer);
  platform::register_print_command(dispatcher, windows);
  platform::register_window_commands(dispatcher, windows);
  platform::register_drop_commands(dispatcher, windows, automation);
  platform::register_clipboard_commands(dispatcher);
  if (automation) platform::register_automation_commands(dispatcher, windows);
  windows.set_destroyed_handler([&registry](const std::string& label) { registry.window_destroyed(label); });
  windows.set_geometry_handler(
      [&registry](const std::string&, const WindowSample& sample) { registry.note_geometry(sample); });
  shell.geometry = load_geometry(geometry_file());
#ifdef MIRN_MEASURING_BUILD
  bench::register_measuring_commands(dispatcher, windows);
#endif

  // 3. Build the shell.
  if (!windows.build(&argc, &argv)) {
    std::fprintf(stderr, "Could not start Mirn\n");
    return 1;
  }

  // 4. The first windows, and hand-overs from later launches.
  instance.listen([&windows, &registry](Handover h) {
    windows.run_on_main([&registry, h = std::move(h)] { registry.handle(h); });
  });
  registry.start(args, mine.cwd);

  // 5. Until the last window is gone.
  windows.run();
  instance.release();
  pool.shutdown();
  // Watcher threads end before the state they use goes away; one stuck in a
  // system call does not keep the process alive.
  std::vector<std::shared_ptr<WatchHandle>> watchers;
  {
    std::lock_guard lock(shell.registry_lock);
    for (auto& [label, entry] : shell.registry) watchers.push_back(std::move(entry.watcher));
  }
  background.run([w = std::move(watchers)]() mutable { w.clear(); });
  if (!background.wait_idle(std::chrono::seconds(2))) {
    diagnostic(std::string(app::kName) + ": a file watch did not stop; ending anyway");
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
