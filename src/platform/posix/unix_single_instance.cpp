/*
 * Keeps one running instance per user and passes later launches to it. acquire() tries a file
 * lock: the process that gets it binds a Unix socket and then calls listen(), whose thread runs
 * serve(); a process that does not get it sends its folder and arguments through hand_over() and
 * waits for an acknowledgement. The lock decides who is first, while the socket only carries
 * messages and may be remade at its path. release() undoes it all, and the destructor calls it.
 */
#include "platform/posix/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/records.h"
#include "files/identity.h"

namespace mirn::platform {

namespace {

// Bounds the length a sender announces, before serve() sizes a buffer by it; 1048576 bytes exactly
// is still accepted.
constexpr std::uint32_t kMaxMessage = 1 << 20;

constexpr const char* kNotAnswering =
    "Mirn is already running but is not answering: close its windows, or end it in your system monitor, and "
    "start Mirn again.";

// A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
// false result instead of a SIGPIPE that would end the process.
bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// True only when all the bytes came: a peer closing early (recv gives 0) or a time-out counts as
// failure.
bool read_all(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Limits a single send or recv that makes no progress, not the exchange as a whole.
void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// An existing folder is accepted only if it passes the same test as a new one. lstat refuses a
// symbolic link, and the mask refuses access by group or others: 0700 passes, 0750 leaves 050 and
// fails.
bool private_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// The runtime folder is taken only if it exists and belongs to this user. Otherwise the user id
// goes into the name, so users sharing /tmp get separate folders: "app" for user 1000 gives
// /tmp/app-1000.
std::string UnixSingleInstance::default_folder(const std::string& identifier) {
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
    struct stat st {};
    if (::stat(rt, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return rt;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  return base + "/" + identifier + "-" + std::to_string(::getuid());
}

UnixSingleInstance::UnixSingleInstance(std::string identifier, std::string folder)
    : identifier_(std::move(identifier)), folder_(folder.empty() ? default_folder(identifier_) : std::move(folder)) {
  lock_path_ = folder_ + "/" + identifier_ + ".lock";
  socket_path_ = folder_ + "/" + identifier_ + ".sock";
}

UnixSingleInstance::~UnixSingleInstance() {
  release();
}

SingleInstance::Role UnixSingleInstance::acquire(const Handover& mine) {
  if (!private_folder(folder_)) {
    problem_ = "the folder " + folder_ + " is not private to this user";
    return Role::Failed;
  }
  lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    problem_ = "cannot open " + lock_path_ + ": " + std::strerror(errno);
    return Role::Failed;
  }
  // The kernel drops the lock when its holder ends, even by a crash, so a leftover lock file does
  // not block the next start.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    return hand_over(mine);
  }

  if (!bind_socket()) return Role::Failed;
  return Role::First;
}

// (Re)creates the socket at its path; the lock, not the socket, says who runs.
bool UnixSingleInstance::bind_socket() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte must remain for the ending NUL, so a path as long as sun_path is already too long.
  if (socket_path_.size() >= sizeof addr.sun_path) {
    problem_ = "the socket path is too long";
    return false;
  }
  // bind() fails on a path that exists, so a socket file left by an earlier run is unlinked first.
  std::strcpy(addr.sun_path, socket_path_.c_str());
  ::unlink(socket_path_.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    problem_ = "cannot listen on " + socket_path_ + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::chmod(socket_path_.c_str(), 0600);
  struct stat st {};
  if (::stat(socket_path_.c_str(), &st) == 0) {
    socket_dev_ = st.st_dev;
    socket_ino_ = st.st_ino;
  }
  // The old listener is closed only once the new one listens. If remaking fails, serve() still has
  // a descriptor to poll and tries again at a later idle time-out.
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = fd;
  return true;
}

SingleInstance::Role UnixSingleInstance::hand_over(const Handover& mine) {
  // Arguments and folders are bytes, not always UTF-8: they travel as
  // lossless text, which JSON carries and which gives back the same bytes.
  nlohmann::json j;
  j["cwd"] = lossless_text(mine.cwd);
  j["args"] = nlohmann::json::array();
  for (const auto& a : mine.args) j["args"].push_back(lossless_text(a));
  if (!mine.startup_id.empty()) j["startup"] = lossless_text(mine.startup_id);
  const std::string text = json_text(j);
  // The message is a four-byte length in the machine's own byte order, then the JSON text; both
  // ends run on the same machine.
  const std::uint32_t size = static_cast<std::uint32_t>(text.size());

  // The holder may be between taking the lock and listening, or making its
  // socket again: retry a while.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Only a failed connection is retried, every 50 ms for about 5 seconds. Once connected, a failed
  // exchange is final.
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      set_timeout(fd, 4);
      char ack = 0;
      bool ok = write_all(fd, &size, sizeof size) && write_all(fd, text.data(), text.size()) && read_all(fd, &ack, 1) &&
                ack == 1;
      ::close(fd);
      if (ok) return Role::HandedOver;
      problem_ = kNotAnswering;
      return Role::Failed;
    }
    if (fd >= 0) ::close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      problem_ = kNotAnswering;
      return Role::Failed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Does nothing unless acquire() has set up the socket, or if the thread already runs. The callback
// is called on that thread, not the caller's.
void UnixSingleInstance::listen(std::function<void(Handover)> received) {
  if (listen_fd_ < 0 || thread_.joinable()) return;
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  thread_ = std::thread([this, received = std::move(received)] { serve(received); });
}

void UnixSingleInstance::serve(std::function<void(Handover)> received) {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, 1000);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listener, so a stop request wins over a waiting launch.
    if (fds[1].revents) return;
    if (ready == 0) {
      // Someone removed (or replaced) the socket file: made again, so that the
      // next launch still reaches this one instead of waiting and failing.
      struct stat st {};
      if (::stat(socket_path_.c_str(), &st) != 0 || static_cast<unsigned long long>(st.st_ino) != socket_ino_ ||
          static_cast<unsigned long long>(st.st_dev) != socket_dev_)
        bind_socket();
      continue;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    set_timeout(fd, 5);

    // Only this user's own launches may hand over.
    ucred cred{};
    socklen_t len = sizeof cred;
    std::uint32_t size = 0;
    std::string text;
    // The kernel supplies the peer's user id, and it is compared before any of the message is
    // read.
    bool ok = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() &&
              read_all(fd, &size, sizeof size) && size <= kMaxMessage;
    if (ok) {
      text.resize(size);
      ok = read_all(fd, text.data(), size);
    }
    if (ok) {
      // With exceptions off, malformed text gives a discarded value that is not an object, so it
      // is refused here rather than throwing out of the thread.
      auto j = nlohmann::json::parse(text, nullptr, false);
      ok = j.is_object() && j.contains("cwd") && j["cwd"].is_string() && j.contains("args") && j["args"].is_array();
      Handover h;
      if (ok) {
        h.cwd = bytes_from_lossless_text(j["cwd"].get<std::string>());
        for (const auto& a : j["args"]) {
          if (!a.is_string()) {
            ok = false;
            break;
          }
          h.args.push_back(bytes_from_lossless_text(a.get<std::string>()));
        }
        if (ok && j.contains("startup") && j["startup"].is_string())
          h.startup_id = bytes_from_lossless_text(j["startup"].get<std::string>());
      }
      // The acknowledgement follows the callback, so a callback slower than the sender's 4-second
      // time-out makes that launch report failure. A refused message gets no byte, only the close,
      // which the sender also takes as failure.
      if (ok) {
        received(std::move(h));
        char ack = 1;
        write_all(fd, &ack, 1);
      }
    }
    ::close(fd);
  }
}

// The thread is joined first because serve() uses the descriptors closed below and may remake the
// socket. The callback must not call this, as the thread would then join itself. A second call
// finds nothing left to undo.
void UnixSingleInstance::release() {
  if (thread_.joinable()) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(stop_pipe_[1], &b, 1);
    thread_.join();
  }
  for (int& fd : stop_pipe_)
    if (fd >= 0) ::close(fd), fd = -1;
  // The socket file is removed while the lock is still held; after unlocking, the path could
  // already belong to the next instance.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) {
    ::flock(lock_fd_, LOCK_UN);
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

}  // namespace mirn::platform
