#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The few file-system operations document storage needs, implemented once
// per platform.
namespace mirn::fsp {

namespace fs = std::filesystem;

// The per-user application-data root; nothing when it cannot be resolved.
std::optional<fs::path> user_data_root();
fs::path temp_root();

// Creates the folder (and its parents) if missing. With `private_only` the
// folder must belong to this user and be closed to everyone else.
bool make_folder(const fs::path& folder, bool private_only);

// A folder itself (not a link) that belongs to this user and is closed to
// everyone else.
bool is_private_folder(const fs::path& folder);

struct Status {
  bool exists = false;
  bool is_folder = false;
  bool is_regular = false;
  std::uint64_t size = 0;
  bool failed = false;  // the query failed for another reason than absence
};
Status status(const fs::path& path);  // follows links

// Regular files only: a FIFO, device or socket is recognised from its open
// descriptor without waiting on it or reading from it.
// Missing: nothing at the path (or a component on the way is no folder).
// Folder, NotFile: something there that is not a regular file.
// Unavailable: neither opened nor its metadata read. Failed: there, but not read.
// TooLarge: the file holds more than `limit` bytes; at most `limit` + 1 of
// them are read, so a file that keeps growing cannot exhaust memory.
enum class Read { Ok, Missing, Failed, TooLarge, Folder, NotFile, Unavailable };
Read read_whole(const fs::path& path, std::string& out, std::uint64_t limit);

// Whether the file holds exactly `expected`, read piece by piece against it
// rather than copied whole. Missing as for read_whole; anything that is not a
// regular file fails; a file seen to differ is not read further.
enum class Compare { Same, Differs, Missing, Failed };
Compare compare_whole(const fs::path& path, std::string_view expected);

// A new file made exclusively in a folder; removed on destruction unless
// it was committed by `replace`.
class NewFile {
 public:
  // name = prefix + six random letters or digits + suffix.
  static std::optional<NewFile> create(const fs::path& folder, std::string_view prefix, std::string_view suffix);
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  const fs::path& path() const { return path_; }
  bool write_all(std::string_view bytes);
  bool flush();
  // Gives the file the permission bits (and owner and group where allowed) of `model`.
  bool copy_permissions_from(const fs::path& model);
  // Closes the file and renames it over `target`, then flushes the folder.
  bool replace(const fs::path& target);

 private:
  NewFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  fs::path path_;
  bool committed_ = false;
};

// Makes a file of exactly this name (never an existing one), writes all bytes
// and flushes them. A file that was created stays even when writing fails.
enum class Create { Ok, Exists, Failed };
Create create_exclusive(const fs::path& path, std::string_view bytes);

// Gives the complete file at `from` the name `to` as well, never over an
// existing one, and flushes the folder; `from` keeps its own name.
Create link_exclusive(const fs::path& from, const fs::path& to);

// No write permission bit, or this user may not write it.
bool write_protected(const fs::path& path);

// The canonical form with every link resolved; nothing when it cannot be had.
std::optional<fs::path> canonical(const fs::path& path);

}  // namespace mirn::fsp
