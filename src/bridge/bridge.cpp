/*
 * Takes a page's command call from request to answer. Commands are first registered through the
 * add functions; dispatch then checks the window's label, the command's name, the body's size and
 * its form, wraps the input in a Call and runs the handler. It runs on the calling thread, as an
 * async handler that replies for itself, on the pool, or on the pool in its window's lane, where
 * ordered calls run one after another. A handler that throws still gets an answer: a
 * CommandError's own text, or else a general or fallback text.
 */
#include "bridge/bridge.h"

#include <algorithm>

#include "base/app_info.h"
#include "bridge/command_names.h"
#include "files/documents.h"
#include "files/identity.h"
#include "files/pictures.h"

namespace mirn {

// Immediate and async commands register no fallback text, so this is their answer to an exception
// other than CommandError.
static constexpr const char* kImmediateFailed = "Mirn could not carry out that command.";

namespace {

struct BodyRule {
  std::uint64_t limit;
  const char* refusal;  // empty: the channel's own refusal
};

// Raw bodies are documents, pictures or an exported page, held to the limits
// of what may be saved.
BodyRule body_rule(std::string_view name, bool raw) {
  // The named commands are matched first, so `raw` decides only for the others.
  if (name == "save_document") return {kMaxDocumentBytes, "Mirn saves files up to 64 MB."};
  // The edits' bytes, and a line naming each piece of the result.
  if (name == "save_changes") return {kMaxDocumentBytes + (8ull << 20), "Mirn saves files up to 64 MB."};
  if (name == "keep_mine") return {kMaxDocumentBytes, "Mirn keeps copies of files up to 64 MB."};
  if (name == "draft_save") return {kMaxDocumentBytes, "Mirn keeps drafts of files up to 64 MB."};
  if (name == "save_asset") return {kPictureStoreLimit, "Pictures up to 40 MB can be added."};
  if (name == "save_html") return {268'435'456ull, "This export is too large to save."};
  if (raw) return {kMaxDocumentBytes, "Mirn takes documents up to 64 MB. Nothing was written."};
  return {kJsonBodyLimit, ""};
}

}  // namespace

Call::Call(std::string name, std::string label, Json args, std::optional<RawBody> raw, std::string fallback)
    : name_(std::move(name)),
      label_(std::move(label)),
      args_(std::move(args)),
      raw_(std::move(raw)),
      fallback_(std::move(fallback)) {}

// Throws when the key is missing, and the typed readers below also throw on a wrong type.
// Arguments declared in an ArgSpec were checked by check_args before the handler runs; a raw call
// has an empty object here, so any key throws.
const Json& Call::value(std::string_view key) const {
  return args_.at(std::string(key));
}
std::string Call::text(std::string_view key) const {
  return value(key).get<std::string>();
}
std::optional<std::string> Call::text_or_null(std::string_view key) const {
  const Json& v = value(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}
bool Call::flag(std::string_view key) const {
  return value(key).get<bool>();
}
double Call::number(std::string_view key) const {
  return value(key).get<double>();
}

// A deferred handler can change the text as its work advances; dispatch reads it only when the
// handler fails with something other than CommandError.
void Call::set_fallback(std::string text) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(text);
}
std::string Call::fallback() const {
  std::lock_guard lock(mutex_);
  return fallback_;
}

static bool ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because std::tolower is undefined for a negative char.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> header_value(const std::vector<std::pair<std::string, std::string>>& headers,
                                        std::string_view name) {
  // The first header of that name decides: if its value is unacceptable the result is nothing,
  // even if a later one would do.
  for (const auto& [key, value] : headers) {
    if (!ieq(key, name)) continue;
    for (unsigned char c : value)
      if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
    // The same rule once "%00" and the like are decoded.
    std::string decoded = decode_header(value);
    // Bytes above 126 pass here, unlike before decoding, because a decoded name may hold UTF-8.
    for (unsigned char c : decoded)
      if (c < 32 && c != '\t') return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

// The page's path in x-path: any byte but NUL is legal in a name, a line break too.
static std::optional<std::string> path_header(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [key, value] : headers) {
    if (!ieq(key, "x-path")) continue;
    for (unsigned char c : value)
      if ((c < 32 || c > 126) && c != '\t') return std::nullopt;
    std::string decoded = decode_header(value);
    // A NUL would cut the path short wherever it is used as a C string.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
  }
  return std::nullopt;
}

// A missing or unacceptable header falls back to a default: no save-as, "md" as the extension and
// versions kept. Only an exact "1", "txt" or "0" changes these.
RawBody decode_raw_body(Bytes bytes, const std::vector<std::pair<std::string, std::string>>& headers) {
  RawBody raw;
  raw.bytes = std::move(bytes);
  raw.name = header_value(headers, "x-name");
  raw.save_as = header_value(headers, "x-save-as") == "1";
  raw.ext = header_value(headers, "x-ext") == "txt" ? "txt" : "md";
  raw.keep_versions = header_value(headers, "x-keep-versions") != "0";
  raw.path = path_header(headers);
  return raw;
}

Dispatcher::Dispatcher(BlockingPool& pool)
    : pool_(pool), allowed_(std::begin(kCommandNames), std::end(kCommandNames)) {}

void Dispatcher::allow(std::string name) {
  allowed_.insert(std::move(name));
}

// The name must be in kCommandNames or passed to allow beforehand. Adding a name again replaces
// its entry, while calls already under way keep the old one through their shared pointer. dispatch
// reads entries_ without a lock, so registration must not overlap with it.
void Dispatcher::add(std::string name, Entry entry) {
  if (!allowed_.contains(name)) throw std::logic_error("not a command Mirn admits: " + name);
  entries_[std::move(name)] = std::make_shared<const Entry>(std::move(entry));
}

void Dispatcher::add_immediate(std::string name, std::vector<ArgSpec> args, Handler handler) {
  add(std::move(name), Entry{false, false, std::move(args), {}, std::move(handler)});
}
void Dispatcher::add_immediate_raw(std::string name, Handler handler) {
  add(std::move(name), Entry{false, true, {}, {}, std::move(handler)});
}
void Dispatcher::add_deferred(std::string name, std::vector<ArgSpec> args, std::string fallback, Handler handler) {
  add(std::move(name), Entry{true, false, std::move(args), std::move(fallback), std::move(handler)});
}
void Dispatcher::add_deferred_raw(std::string name, std::string fallback, Handler handler) {
  add(std::move(name), Entry{true, true, {}, std::move(fallback), std::move(handler)});
}

void Dispatcher::add_ordered(std::string name, std::vector<ArgSpec> args, std::string fallback, Handler handler) {
  Entry entry{true, false, std::move(args), std::move(fallback), std::move(handler)};
  entry.ordered = true;
  add(std::move(name), std::move(entry));
}
void Dispatcher::add_ordered_raw(std::string name, std::string fallback, Handler handler) {
  Entry entry{true, true, {}, std::move(fallback), std::move(handler)};
  entry.ordered = true;
  add(std::move(name), std::move(entry));
}

// A label is in lanes_ exactly while a runner for it is queued or running. If a window sends A and
// then B, A creates the lane and submits the runner, and B is only queued; the runner calls A,
// then B, finds the lane empty and removes it. Different windows' lanes can run side by side, each
// holding one pool worker.
void Dispatcher::run_in_lane(const std::string& label, BlockingPool::Task task) {
  {
    std::lock_guard lock(lanes_mutex_);
    auto [it, fresh] = lanes_.try_emplace(label);
    it->second.push_back(std::move(task));
    if (!fresh) return;  // the lane's runner takes it in its turn
  }
  pool_.submit([this, label](bool cancelled) {
    for (;;) {
      BlockingPool::Task next;
      {
        std::lock_guard lock(lanes_mutex_);
        auto it = lanes_.find(label);
        if (it->second.empty()) {
          // Erased under the same lock as the emptiness check; otherwise a task pushed in between
          // would find the lane present, start no runner and never run.
          lanes_.erase(it);
          return;
        }
        next = std::move(it->second.front());
        it->second.pop_front();
      }
      // Called without the lock, so other calls can join the lane meanwhile. The flag is the
      // runner's own: a runner cancelled by the pool cancels the whole lane, while one already
      // started runs the rest normally.
      next(cancelled);
    }
  });
}

void Dispatcher::add_async(std::string name, std::vector<ArgSpec> args, AsyncHandler handler) {
  // The ordinary handler stays empty, so dispatch has to test `async` before it looks at
  // `deferred`.
  Entry entry{false, false, std::move(args), {}, {}, std::move(handler)};
  add(std::move(name), std::move(entry));
}

// Returns the problem as a phrase for the refusal message, or nothing when all is well. Keys that
// are not in `wanted` are ignored.
std::optional<std::string> Dispatcher::check_args(const Json& args, const std::vector<ArgSpec>& wanted) {
  if (!args.is_object()) return "the arguments are not an object";
  for (const auto& [key, kind] : wanted) {
    auto it = args.find(key);
    if (it == args.end()) return "the argument " + key + " is missing";
    bool ok = false;
    switch (kind) {
      case Arg::Text:
        ok = it->is_string();
        break;
      case Arg::TextOrNull:
        ok = it->is_string() || it->is_null();
        break;
      case Arg::Bool:
        ok = it->is_boolean();
        break;
      case Arg::Number:
        ok = it->is_number();
        break;
      case Arg::Object:
        ok = it->is_object();
        break;
      case Arg::Array:
        ok = it->is_array();
        break;
      case Arg::Any:
        ok = true;
        break;
    }
    if (!ok) return "the argument " + key + " has the wrong type";
  }
  return std::nullopt;
}

bool is_media_type(std::string_view content_type, std::string_view media_type) {
  // Parameters are dropped and case is ignored, so "Text/HTML ; charset=utf-8" matches
  // "text/html".
  std::string_view essence = content_type.substr(0, content_type.find(';'));
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!essence.empty() && blank(essence.front())) essence.remove_prefix(1);
  while (!essence.empty() && blank(essence.back())) essence.remove_suffix(1);
  return ieq(essence, media_type);
}

// Gives the same limit that dispatch enforces. A name with no entry counts as not raw, so it gets
// the JSON limit unless body_rule names it.
std::uint64_t Dispatcher::body_limit(std::string_view name) const {
  auto found = entries_.find(name);
  return body_rule(name, found != entries_.end() && found->second->raw).limit;
}

void Dispatcher::dispatch(Request request, Reply reply) {
  if (!request.label.starts_with(app::kLabelPrefix)) {
    reply(Answer::refused("This window may not call Mirn's commands."));
    return;
  }
  auto found = entries_.find(request.name);
  if (found == entries_.end() || !allowed_.contains(request.name)) {
    reply(Answer::refused("Mirn has no command called " + request.name + "."));
    return;
  }
  // The task below keeps this pointer, so the handler stays alive until a deferred call has
  // finished.
  std::shared_ptr<const Entry> entry = found->second;

  const BodyRule rule = body_rule(request.name, entry->raw);
  if (request.body.size() > rule.limit) {
    reply(*rule.refusal ? Answer::error(rule.refusal)
                        : Answer::refused("Mirn received a call to " + request.name + " too large to read."));
    return;
  }

  std::optional<RawBody> raw;
  Json args = Json::object();
  if (entry->raw) {
    if (!is_media_type(request.content_type, "application/octet-stream")) {
      reply(Answer::error(kUnexpectedForm));
      return;
    }
    raw = decode_raw_body(std::move(request.body), request.headers);
  } else {
    // An empty body leaves `args` an empty object, which is enough for a command that declares no
    // arguments.
    if (!request.body.empty()) {
      // With exceptions turned off, bad JSON comes back as a discarded value instead of throwing.
      args = Json::parse(request.body.begin(), request.body.end(), nullptr, false);
      if (args.is_discarded()) {
        reply(Answer::refused("Mirn received a malformed call to " + request.name + ": the arguments are not JSON."));
        return;
      }
    }
    if (auto problem = check_args(args, entry->args)) {
      reply(Answer::refused("Mirn received a malformed call to " + request.name + ": " + *problem + "."));
      return;
    }
  }

  auto call = std::make_shared<Call>(request.name, request.label, std::move(args), std::move(raw), entry->fallback);

  if (entry->async) {
    // A handler that fails before it has handed `reply` on still answers.
    try {
      // `reply` is not moved, because the catch blocks may still need it. A handler must not throw
      // once it has handed it on, or the call would be answered twice.
      entry->async(call, reply);
    } catch (const CommandError& e) {
      reply(Answer::error(e.what()));
    } catch (...) {
      reply(Answer::error(kImmediateFailed));
    }
    return;
  }

  // Immediate handlers run on the thread that called dispatch and hold it up until they return.
  if (!entry->deferred) {
    Answer answer;
    try {
      answer = entry->handler(*call);
    } catch (const CommandError& e) {
      answer = Answer::error(e.what());
    } catch (...) {
      answer = Answer::error(kImmediateFailed);
    }
    reply(std::move(answer));
    return;
  }

  // The pool calls this exactly once, cancelled or not, so the page gets its answer even when the
  // handler never ran.
  BlockingPool::Task task = [entry, call, reply = std::move(reply)](bool cancelled) {
    if (cancelled) {
      reply(Answer::error(call->fallback()));
      return;
    }
    Answer answer;
    try {
      answer = entry->handler(*call);
    } catch (const CommandError& e) {
      answer = Answer::error(e.what());
    } catch (...) {
      answer = Answer::error(call->fallback());
    }
    reply(std::move(answer));
  };
  // The lane is keyed by the window's label, so ordered calls keep their order within a window but
  // not across windows.
  if (entry->ordered)
    run_in_lane(request.label, std::move(task));
  else
    pool_.submit(std::move(task));
}

}  // namespace mirn
