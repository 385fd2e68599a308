#pragma once

#include <deque>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/records.h"
#include "base/runtime.h"
#include "files/failure.h"

namespace mirn {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kUnexpectedForm = "Mirn sent the document in an unexpected form. Nothing was written.";

// JSON arguments are names, paths and settings; a call carrying more is refused unread.
inline constexpr std::uint64_t kJsonBodyLimit = 1 << 20;  // 1 MiB

// Whether a Content-Type names this media type: letter case and parameters
// such as "; charset=utf-8" do not count.
bool is_media_type(std::string_view content_type, std::string_view media_type);

// One answer: JSON, raw bytes, a command's failure sentence, or the
// channel's own refusal (unknown name, malformed call, caller not allowed).
struct Answer {
  enum class Kind { Json, Bytes, Error, Refused };
  Kind kind = Kind::Json;
  Json json;
  // Shared, so that a document's stored bytes go out without a copy.
  std::shared_ptr<const std::string> bytes;
  std::string text;

  static Answer of(Json j) { return {Kind::Json, std::move(j), {}, {}}; }
  static Answer null() { return of(nullptr); }
  static Answer raw(std::shared_ptr<const std::string> b) { return {Kind::Bytes, {}, std::move(b), {}}; }
  static Answer raw(std::string b) { return raw(std::make_shared<const std::string>(std::move(b))); }
  static Answer error(std::string t) { return {Kind::Error, {}, {}, std::move(t)}; }
  static Answer refused(std::string t) { return {Kind::Refused, {}, {}, std::move(t)}; }
};

// Thrown by a command with the sentence the user reads.
using CommandError = Failure;

struct Request {
  std::string name;
  std::string label;         // the calling window
  std::string content_type;  // "application/json" or raw bytes
  Bytes body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The raw body of a document or picture command, with its headers decoded.
struct RawBody {
  Bytes bytes;
  std::optional<std::string> name;  // x-name, absent when missing or not printable ASCII
  bool save_as = false;             // x-save-as is "1"
  std::string ext = "md";           // x-ext, "txt" or "md"
  bool keep_versions = true;        // x-keep-versions is not "0"
  // x-path: the file the page shows ("" for none); absent from older callers.
  std::optional<std::string> path;
};

// What one command sees: its caller, its checked arguments or raw body.
class Call {
 public:
  Call(std::string name, std::string label, Json args, std::optional<RawBody> raw, std::string fallback);

  const std::string& name() const { return name_; }
  const std::string& label() const { return label_; }
  const Json& args() const { return args_; }
  RawBody& raw() { return *raw_; }

  std::string text(std::string_view key) const;
  std::optional<std::string> text_or_null(std::string_view key) const;
  bool flag(std::string_view key) const;
  double number(std::string_view key) const;
  const Json& value(std::string_view key) const;

  // A deferred command that works in phases names the text its caller gets
  // when the blocking work ends abnormally from here on.
  void set_fallback(std::string text);
  std::string fallback() const;

 private:
  std::string name_, label_;
  Json args_;
  std::optional<RawBody> raw_;
  mutable std::mutex mutex_;
  std::string fallback_;
};

enum class Arg { Text, TextOrNull, Bool, Number, Object, Array, Any };
struct ArgSpec {
  std::string key;
  Arg kind;
};

using Handler = std::function<Answer(Call&)>;
// Called exactly once per request, on whichever thread finished the work.
using Reply = std::function<void(Answer)>;
// A command that answers later by itself, from the main loop.
using AsyncHandler = std::function<void(std::shared_ptr<Call>, Reply)>;

// Header rules of raw-body commands, one header at a time.
RawBody decode_raw_body(Bytes bytes, const std::vector<std::pair<std::string, std::string>>& headers);
std::optional<std::string> header_value(const std::vector<std::pair<std::string, std::string>>& headers,
                                        std::string_view name);

class Dispatcher {
 public:
  explicit Dispatcher(BlockingPool& pool);

  // Immediate commands run to completion on the receiving thread.
  void add_immediate(std::string name, std::vector<ArgSpec> args, Handler handler);
  void add_immediate_raw(std::string name, Handler handler);
  // Deferred commands run on a blocking worker; an abnormal end answers
  // `fallback`.
  void add_deferred(std::string name, std::vector<ArgSpec> args, std::string fallback, Handler handler);
  void add_deferred_raw(std::string name, std::string fallback, Handler handler);
  // Deferred, and in order with the window's other ordered calls: for work
  // on the disk whose order matters (a draft, then its removal).
  void add_ordered(std::string name, std::vector<ArgSpec> args, std::string fallback, Handler handler);
  void add_ordered_raw(std::string name, std::string fallback, Handler handler);
  // Runs on the receiving thread and answers through `Reply` when it is ready.
  void add_async(std::string name, std::vector<ArgSpec> args, AsyncHandler handler);

  // Admits a name beyond the program's commands (kCommandNames): a check's or
  // a measuring build's own.
  void allow(std::string name);

  // The most bytes a call of this command may carry; a longer body is refused
  // unread, so the channel need not take in more than this plus one byte.
  std::uint64_t body_limit(std::string_view name) const;

  void dispatch(Request request, Reply reply);

 private:
  struct Entry {
    bool deferred = false;
    bool raw = false;
    std::vector<ArgSpec> args;
    std::string fallback;
    Handler handler;
    AsyncHandler async;
    bool ordered = false;  // one window's calls run one at a time, in order
  };
  // The ordered calls of one window waiting their turn; a lane exists while
  // one of its calls runs.
  std::mutex lanes_mutex_;
  std::map<std::string, std::deque<BlockingPool::Task>> lanes_;
  void run_in_lane(const std::string& label, BlockingPool::Task task);
  void add(std::string name, Entry entry);
  static std::optional<std::string> check_args(const Json& args, const std::vector<ArgSpec>& wanted);

  BlockingPool& pool_;
  std::set<std::string, std::less<>> allowed_;
  std::map<std::string, std::shared_ptr<const Entry>, std::less<>> entries_;
};

}  // namespace mirn
