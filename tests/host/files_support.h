// Helpers shared by the document-storage suites: private temporary folders,
// environment changes undone at the end of a test, whole-file reads and
// writes, and running code in a child process.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/failure.h"

namespace mirn::testing_files {

namespace fs = std::filesystem;

// A fresh folder from mkdtemp, removed with everything in it at the end.
// Its path is canonical so that resolved paths can be compared with it.
class TempDir {
 public:
  explicit TempDir(const char* tag = "mirn-files") {
    const char* t = std::getenv("TMPDIR");
    std::string root = (t && *t) ? t : "/tmp";
    std::string tmpl = root + "/" + tag + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      ADD_FAILURE() << "mkdtemp failed in " << root;
      return;
    }
    char* real = ::realpath(tmpl.c_str(), nullptr);
    path_ = real ? fs::path(real) : fs::path(tmpl);
    std::free(real);
  }
  ~TempDir() {
    std::error_code ec;
    // Put back write bits a test may have taken away, so removal works for
    // an ordinary user too.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Sets or clears environment variables for the life of the object.
class EnvScope {
 public:
  EnvScope() = default;
  ~EnvScope() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string read_file(const fs::path& p) {
  std::string out;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << p;
    return out;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

inline void write_file(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << "cannot create " << p;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << "cannot write " << p;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The names in a folder (not recursive).
inline std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
  return out;
}

// Names that look like a temporary file of either writer.
inline std::vector<std::string> temp_leftovers(const fs::path& folder) {
  static const std::regex temp_name(R"(^\.(mirn-.*\.tmp|tmp.*)$)");
  std::vector<std::string> out;
  for (const auto& n : names_in(folder))
    if (std::regex_match(n, temp_name)) out.push_back(n);
  return out;
}

inline struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Runs `body` in a forked child and returns the text it produced (sent back
// through a pipe). The child ends with _exit, so nothing of the test
// framework runs twice.
inline std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("child threw: ") + e.what();
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child did not end normally";
  return out;
}

// As in_child, but a child still busy after `seconds` is ended by SIGALRM:
// a call that would wait for ever fails the test instead of hanging it.
inline std::string in_child_within(unsigned seconds, const std::function<std::string()>& body) {
  return in_child([&] {
    ::alarm(seconds);
    return body();
  });
}

inline void make_fifo(const fs::path& p) {
  ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
}

// The sentence of the Failure that `f` throws; "no failure" when it does not
// throw, so a comparison with the expected sentence fails visibly.
template <class F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const mirn::Failure& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a Failure: ") + e.what();
  }
  return "no failure";
}

}  // namespace mirn::testing_files
