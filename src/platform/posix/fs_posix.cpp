#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "files/fs_primitives.h"

namespace mirn::fsp {

std::optional<fs::path> user_data_root() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x);
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home) / ".local" / "share";
  return std::nullopt;
}

fs::path temp_root() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : t;
}

bool make_folder(const fs::path& folder, bool private_only) {
  std::error_code ec;
  if (private_only) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      if (errno != ENOENT || !fs::create_directories(folder.parent_path(), ec) || ::mkdir(folder.c_str(), 0700) != 0)
        return false;
    }
    return is_private_folder(folder);
  }
  fs::create_directories(folder, ec);
  return fs::is_directory(folder, ec);
}

bool is_private_folder(const fs::path& folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

Status status(const fs::path& path) {
  Status s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    s.failed = errno != ENOENT && errno != ENOTDIR;
    return s;
  }
  s.exists = true;
  s.is_folder = S_ISDIR(st.st_mode);
  s.is_regular = S_ISREG(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size);
  return s;
}

// Fresh memory is paid for page by page on first touch; for a large
// document's buffer that is most of the time spent reading it, so it asks
// for huge pages where the system offers them (advice only).
static void prefer_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t to = (start + size) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Opens a regular file for reading. The open itself does not wait (a FIFO
// with no writer would block it for ever), and the kind is judged from the
// open descriptor, so nothing swapped in after a look at the path is read.
static Read open_regular(const fs::path& path, int& fd, struct stat& st) {
  fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Read::Missing;
    // Why it could not be opened decides what the user is told.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Read::Missing : Read::Unavailable;
    if (S_ISDIR(st.st_mode)) return Read::Folder;
    return S_ISREG(st.st_mode) ? Read::Failed : Read::NotFile;
  }
  Read kind = Read::Ok;
  if (::fstat(fd, &st) != 0)
    kind = Read::Failed;
  else if (S_ISDIR(st.st_mode))
    kind = Read::Folder;
  else if (!S_ISREG(st.st_mode))
    kind = Read::NotFile;
  if (kind == Read::Ok) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) kind = Read::Failed;
  }
  if (kind != Read::Ok) {
    ::close(fd);
    fd = -1;
  }
  return kind;
}

Read read_whole(const fs::path& path, std::string& out, std::uint64_t limit) {
  out.clear();
  struct stat st {};
  int fd = -1;
  if (const Read opened = open_regular(path, fd, st); opened != Read::Ok) return opened;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) {
    ::close(fd);
    return Read::TooLarge;
  }
  // Sized by the metadata plus one byte, so the end is seen without growing
  // (and copying) the buffer; grown if the file grows while it is read, but
  // never past limit + 1 bytes.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  out.reserve(static_cast<std::size_t>(size + 1));
  if (size >= (8u << 20)) prefer_huge_pages(out.data(), out.capacity());
  out.resize(static_cast<std::size_t>(size + 1));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have >= cap) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(cap, std::uint64_t{out.size()} * 2 + 65536)));
    }
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      out.clear();
      return Read::Failed;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (have > limit) {
    out.clear();
    return Read::TooLarge;
  }
  out.resize(have);
  return Read::Ok;
}

Compare compare_whole(const fs::path& path, std::string_view expected) {
  struct stat st {};
  int fd = -1;
  if (const Read opened = open_regular(path, fd, st); opened != Read::Ok)
    return opened == Read::Missing ? Compare::Missing : Compare::Failed;
  // The size in the metadata is not trusted (files under /proc report 0).
  // One small buffer per thread, used over and over, stays in the cache and
  // needs no fresh pages: comparing 64 MiB this way costs far less than
  // copying the file whole.
  constexpr std::size_t kChunk = 256 * 1024;
  thread_local std::unique_ptr<char[]> buf(new char[kChunk]);
  std::size_t at = 0;
  Compare result = Compare::Same;
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = Compare::Failed;
      break;
    }
    if (n == 0) {
      if (at != expected.size()) result = Compare::Differs;
      break;
    }
    const auto got = static_cast<std::size_t>(n);
    if (got > expected.size() - at || std::memcmp(buf.get(), expected.data() + at, got) != 0) {
      result = Compare::Differs;
      break;
    }
    at += got;
  }
  ::close(fd);
  return result;
}

std::optional<NewFile> NewFile::create(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kChars[pick(rng)];
    name += suffix;
    fs::path p = folder / name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return NewFile(fd, p);
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

bool NewFile::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool NewFile::flush() {
  return ::fsync(fd_) == 0;
}

Create create_exclusive(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? Create::Exists : Create::Failed;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok ? Create::Ok : Create::Failed;
}

Create link_exclusive(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? Create::Exists : Create::Failed;
  // The file's bytes are flushed already; the folder's entry is flushed where it can be.
  if (const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Create::Ok;
}

bool NewFile::copy_permissions_from(const fs::path& model) {
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0) return false;
  // Owner and group are carried where this user may set them.
  if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
    if (::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // keep our own; the permission bits below still apply
    }
  }
  return ::fchmod(fd_, st.st_mode & 07777) == 0;
}

bool NewFile::replace(const fs::path& target) {
  if (::close(fd_) != 0) {
    fd_ = -1;
    return false;
  }
  fd_ = -1;
  if (::rename(path_.c_str(), target.c_str()) != 0) return false;
  committed_ = true;
  // The rename itself must survive a crash.
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool write_protected(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

std::optional<fs::path> canonical(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace mirn::fsp
