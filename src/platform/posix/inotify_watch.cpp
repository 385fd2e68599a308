/*
 * Turns inotify events for one folder into FolderNotice lists that a waiting thread collects. The
 * opener makes the inotify and eventfd descriptors and hands both to the watch, which closes them
 * when destroyed. Each wait polls the two together, so close() can end a wait that has no
 * deadline. An empty list means the time ran out, and nullopt means the watch was closed.
 */
#include "platform/posix/inotify_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mirn::platform {

namespace {

// IN_ONLYDIR makes adding the watch fail on anything but a folder. Overflow, ignored and unmount
// events arrive without being asked for, so they appear only in kLostTrack.
constexpr std::uint32_t kWatched = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The folder itself went away or the kernel dropped events: nothing it says
// from now on can be trusted to be complete.
constexpr std::uint32_t kLostTrack = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

class InotifyWatch : public FolderWatch {
 public:
  InotifyWatch(int notify, int wake) : notify_(notify), wake_(wake) {}
  ~InotifyWatch() override {
    ::close(notify_);
    ::close(wake_);
  }

  std::optional<std::vector<FolderNotice>> wait(std::optional<Clock::time_point> until) override {
    for (;;) {
      if (closed_.load()) return std::nullopt;
      int timeout = -1;
      if (until) {
        // Rounded up so that 0.4 ms left polls for 1 ms instead of returning before the deadline.
        // It is worked out afresh on each pass, so retries don't extend the wait.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
      }
      // poll skips a negative descriptor, so a broken watch reports its failure once instead of
      // waking again and again.
      pollfd fds[2] = {{wake_, POLLIN, 0}, {broken_ ? -1 : notify_, POLLIN, 0}};
      const int n = ::poll(fds, 2, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (closed_.load() || fds[0].revents) return std::nullopt;
      if (n < 0) return broken();
      if (n == 0) return std::vector<FolderNotice>{};
      if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return broken();
      if (fds[1].revents & POLLIN) {
        auto notices = drain();
        if (notices) return notices;
      }
    }
  }

  void close() override {
    // Set before the write, so a woken waiter sees it. Nothing reads the eventfd back, so it stays
    // readable and later waits end too.
    closed_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_, &one, sizeof one);
  }

 private:
  // One read gives whole events; nothing when it should be tried again.
  std::optional<std::vector<FolderNotice>> drain() {
    alignas(inotify_event) char buf[64 * 1024];
    const ssize_t got = ::read(notify_, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
    if (got <= 0) return broken();
    std::vector<FolderNotice> out;
    for (ssize_t at = 0; at < got;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      FolderNotice notice;
      if (ev->mask & kLostTrack) {
        notice.rescan = true;
        notice.folder_gone = (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0;
      } else if (ev->len > 0) {
        // len counts the padding NULs: "a.txt" may come with len 16, and strnlen cuts it back to
        // 5.
        notice.names.emplace_back(ev->name, ::strnlen(ev->name, ev->len));
      } else {
        continue;  // about the folder itself
      }
      out.push_back(std::move(notice));
    }
    if (out.empty()) return std::nullopt;
    return out;
  }

  // Said once; the watch then only waits to be closed.
  std::vector<FolderNotice> broken() {
    broken_ = true;
    return {FolderNotice{{}, true}};
  }

  const int notify_;
  const int wake_;
  std::atomic<bool> closed_{false};
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<FolderWatch> open_inotify_watch(const std::filesystem::path& folder) {
  const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify < 0) return nullptr;
  if (::inotify_add_watch(notify, folder.c_str(), kWatched) < 0) {
    ::close(notify);
    return nullptr;
  }
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    ::close(notify);
    return nullptr;
  }
  return std::make_unique<InotifyWatch>(notify, wake);
}

}  // namespace mirn::platform
