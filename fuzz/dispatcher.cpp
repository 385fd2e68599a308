// The command bridge with the real commands behind it (shell built-ins,
// documents, drafts, recent files, pictures), an in-memory window shell and
// file dialogs that answer from the input, in a fresh temporary folder per
// input. A run is a short series of calls; each must be answered exactly
// once with an answer of the shape its command promises, refused exactly when
// the channel must refuse it, and the bytes the host holds for a window must
// be what it last read or wrote.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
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

#include "base/runtime.h"
#include "base/window_shell.h"
#include "bridge/bridge.h"
#include "bridge/builtins.h"
#include "bridge/dialogs.h"
#include "files/identity.h"
#include "files/pictures.h"
#include "shell/document_commands.h"
#include "shell/picture_commands.h"
#include "shell/registry.h"

namespace {

namespace fs = std::filesystem;
using mirn::Answer;
using mirn::Json;

// Applied twice for each call, once to the answer and once to the pool running empty. The figure
// is also spelled out in the two failure texts, so change them together.
constexpr auto kAnswerWait = std::chrono::seconds(20);

std::string g_trace;  // the calls of the current input, for a failure report

// abort() is what makes the fuzzer report the input and keep it. Because this cannot return,
// callers use a value straight after testing it, as in "if (!path) fail(...)" followed by *path.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "dispatcher: %s\ncalls of this input:\n%s", what.c_str(), g_trace.c_str());
  std::abort();
}

// The backslash is escaped along with control and non-ASCII bytes, so a \xNN in a report is
// unambiguous: "caf", 0xE9, newline comes out as caf\xE9\x0A. The limit counts input bytes, so the
// result can be up to four times longer, plus the dots.
std::string printable(std::string_view s, std::size_t limit = 160) {
  std::string out;
  for (unsigned char c : s.substr(0, limit)) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  if (s.size() > limit) out += "...";
  return out;
}

// A file that cannot be opened reads as an empty string, so the comparisons below see a missing
// file and an empty one alike.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- the folder every input works in ----

struct Folders {
  fs::path root, docs, data;
};

// Built on the first call and kept for the whole process; inputs share the one folder and differ
// by what lay_out_documents() resets. The environment variables are set here, so this has to run
// before anything looks them up.
const Folders& folders() {
  static const Folders f = [] {
    // Saves flush every file; memory-backed storage keeps that cheap.
    std::error_code ec;
    std::string base = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "";
    if (base.empty()) base = fs::temp_directory_path().string();
    std::string tmpl = base + "/mirn-fuzz-bridge-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    // inside() and stays_inside() compare path text, so the root must be spelled without links. If
    // the temporary folder were reached through a link, a resolved path inside it would not begin
    // with the unresolved root.
    char* real = ::realpath(tmpl.c_str(), nullptr);
    const fs::path root(real);
    std::free(real);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    // The exit handler must be a plain function pointer and cannot capture, hence the static
    // string. It is constructed before the handler is registered, so it is destroyed after the
    // handler has run. fail() ends in abort(), which skips exit handlers, so the folder of a
    // failed run stays on disk.
    static std::string remove_me = root.string();
    std::atexit([] {
      std::error_code e;
      fs::remove_all(remove_me, e);
    });
    return Folders{root, root / "docs", root / "data"};
  }();
  return f;
}

// Replaces whatever the file held. A plain literal passed here ends at its first zero byte;
// contents with zero bytes need a std::string built with an explicit length.
void write(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Documents of every kind the host must tell apart; laid out again only
// after an input that may have written among them. The data folder starts
// empty for every input.
bool g_documents_touched = true;
// The flag starts out true, so the first input gets its documents. Files saved by one input are
// cleared at the start of the next, not between the calls of a single input. The two pipes have no
// writer: a command that opened one for a blocking read would hang and run into kAnswerWait.
void lay_out_documents() {
  const Folders& f = folders();
  std::error_code ec;
  fs::remove_all(f.data, ec);
  if (!g_documents_touched) return;
  g_documents_touched = false;
  fs::remove_all(f.docs, ec);
  fs::create_directories(f.docs / "sub", ec);
  // A folder with a document's extension, for commands that would judge a path by its name.
  fs::create_directories(f.docs / "dir.md", ec);
  fs::create_directories(f.docs / "trip.assets", ec);
  fs::create_directories(f.root / "home", ec);
  fs::create_directories(f.root / "run", ec);
  write(f.docs / "a.md", "# A\n\nText with a picture ![x](trip.assets/x.png).\n");
  // The six bytes are FF FE 62 00 0A 00: a UTF-16 little-endian mark, "b" and a newline. The
  // literal is split because "\xFEb" would be read as one longer hex escape, and the length is
  // given because of the zero bytes.
  write(f.docs / "b.txt", std::string("\xFF\xFE"
                                      "b\0\n\0",
                                      6));
  write(f.docs / "bom.md", "\xEF\xBB\xBF# Bom\r\n");
  // A lone E9 is not valid UTF-8, so this document cannot be decoded as such.
  write(f.docs / "bad.md", "caf\xE9\n");
  // A big-endian UTF-16 mark followed by half a code unit.
  write(f.docs / "odd16.md", std::string("\xFE\xFF\x00", 3));
  write(f.docs / "empty.md", "");
  write(f.docs / "sub" / "c.md", "[up](../a.md)\n");
  write(f.docs / "trip.md", "![](trip.assets/x.png)\n");
  // Just the eight signature bytes of a PNG, with no image after them; notpic.png below is the
  // reverse, a picture's name on plain text.
  write(f.docs / "trip.assets" / "x.png", "\x89PNG\r\n\x1A\n");
  write(f.docs / "pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  write(f.docs / "notpic.png", "hello");
  write(f.docs / "ro.md", "read only\n");
  ::chmod((f.docs / "ro.md").c_str(), 0444);
  ::mkfifo((f.docs / "fifo.md").c_str(), 0600);
  ::mkfifo((f.docs / "fifo.png").c_str(), 0600);
}

// ---- the in-memory desktop ----

class FakeShell : public mirn::WindowShell {
 public:
  // The labels of the windows that exist. has_window(), window_labels() and need() all answer from
  // this set.
  std::set<std::string> windows;
  bool fail_open = false;
  bool url_result = true;
  std::function<void(const std::string&)> destroyed;
  // Holds the callback of an open menu until World::call() takes it and makes the choice; no menu
  // is shown.
  std::function<void(std::optional<std::string>)> pending_popup;

  // Operations on a window that is gone must throw, so that a command naming such a label has to
  // turn the exception into an answer. doc-99 and closed windows lead here.
  void need(const std::string& label) const {
    if (!windows.contains(label)) throw mirn::WindowError("no window " + label);
  }
  void open_window(const std::string& label, const mirn::Placement&) override {
    if (fail_open) throw mirn::WindowError("no display");
    windows.insert(label);
  }
  bool has_window(const std::string& label) const override { return windows.contains(label); }
  std::vector<std::string> window_labels() const override { return {windows.begin(), windows.end()}; }
  void bring_forward(const std::string& label) override { need(label); }
  void set_title(const std::string& label, const std::string&) override { need(label); }
  void set_size(const std::string& label, int, int) override { need(label); }
  void set_fullscreen(const std::string& label, bool) override { need(label); }
  mirn::WindowState window_state(const std::string& label) const override {
    need(label);
    mirn::WindowState s;
    s.width = 860;
    s.height = 800;
    s.title = "Mirn";
    return s;
  }
  void request_close(const std::string& label) override { need(label); }
  // There is no page to ask, so leaving is agreed to at once and on the same call stack; whatever
  // the host does next has happened before this returns.
  void leave_step(const std::string& label, const std::string&, std::function<void(bool)> answer) override {
    need(label);
    answer(true);
  }
  // The label leaves the set before the handler runs, so the handler finds has_window() false for
  // it.
  void destroy(const std::string& label) override {
    need(label);
    windows.erase(label);
    if (destroyed) destroyed(label);
  }
  void set_menu(const std::string& label, const std::vector<mirn::MenuItem>&) override { need(label); }
  void update_menu_item(const std::string& label, const std::string&, const mirn::MenuItemChange&) override {
    need(label);
  }
  void popup_menu(const std::string& label, const std::vector<mirn::MenuItem>&, double, double,
                  std::function<void(std::optional<std::string>)> chosen) override {
    need(label);
    pending_popup = std::move(chosen);
  }
  void emit(const std::string&, const std::string&, const Json&) override {}
  // Runs the work on the calling thread before returning, so nothing stays queued once the pool
  // has been drained.
  void run_on_main(std::function<void()> work) override { work(); }
  std::optional<std::vector<mirn::Monitor>> monitors() const override {
    return std::vector<mirn::Monitor>{{0, 0, 1920, 1080, 1}};
  }
  void set_geometry_handler(std::function<void(const std::string&, const mirn::WindowSample&)>) override {}
  void set_destroyed_handler(std::function<void(const std::string&)> handler) override {
    destroyed = std::move(handler);
  }
  bool open_url(const std::string&) override { return url_result; }
};

// Answers every file dialog with the choice the input made for this call.
class FakeDialogs : public mirn::Dialogs {
 public:
  int choice = 0;

  mirn::DialogChoice open_file(const std::string&, const std::vector<mirn::FileFilter>&) override { return answer(); }
  mirn::DialogChoice save_file(const std::string&, const mirn::SaveDialogRequest&) override { return answer(); }

 private:
  // The input's byte is reduced modulo 10, so 12 acts as 2 and picks a.md. Besides ordinary files
  // the outcomes include a folder, a name without an extension, a read-only file, a path in a
  // folder that does not exist and an exception.
  mirn::DialogChoice answer() {
    const fs::path& docs = folders().docs;
    switch (choice % 10) {
      case 0:
        return {true, std::nullopt};
      case 1:
        return {false, docs / "new.md"};
      case 2:
        return {false, docs / "a.md"};
      case 3:
        return {false, docs / "sub"};
      case 4:
        return {false, docs / "noext"};
      case 5:
        return {false, std::nullopt};  // not a file on this computer
      case 6:
        throw std::runtime_error("the dialog could not be shown");
      case 7:
        return {false, docs / "ro.md"};
      case 8:
        return {false, docs / "missing" / "x.md"};
      default:
        return {false, docs / "b.txt"};
    }
  }
};

// One worker, so that a task queued after a call's task runs only once the
// call's task has ended.
mirn::BlockingPool& pool() {
  // Never deleted, so its destructor does not run among the static destructors at exit.
  static auto* p = new mirn::BlockingPool(1);
  return *p;
}

// Queues a marker and waits for it; with a single worker it runs after everything queued earlier
// has ended. A second worker would break this, and late answers would then be missed. The promise
// is shared because std::promise cannot be copied, while the pointer to it can.
void drain_pool() {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  pool().submit([done](bool) { done->set_value(); });
  if (ended.wait_for(kAnswerWait) != std::future_status::ready) fail("a deferred command is still running after 20 s");
}

// ---- what the calls may be ----

const std::vector<std::string> kNames = {
    // the program's commands
    "window_boot", "open_path", "document_bytes", "pick_file", "open_in_new_window", "set_dirty", "quit_app",
    "save_document", "reload_document", "keep_mine", "show_version", "draft_save", "draft_take", "draft_delete",
    "draft_discard", "recent_list", "recent_remove", "recent_clear", "open_relative", "save_asset", "local_image",
    "read_picture", "save_html", "export_pdf", "check_update",
    // the shell's
    "shell:set_title", "shell:set_size", "shell:set_fullscreen", "shell:window_state", "shell:close", "shell:destroy",
    "shell:set_menu", "shell:update_menu_item", "shell:popup_menu", "shell:app_info", "shell:app_data_dir",
    "shell:open_url",
    // none of these
    "", "open-path", "OPEN_PATH", "window_boot ", "shell:", "shell:eval", "doc-0", "__proto__", "constructor",
    "plugin:fs|read_file", "open_path/../save_document"};

// The last four do not begin with "doc-" and must be refused by the channel. doc-99 passes that
// test, so an unknown window is left for the command itself to handle. doc-0 is listed twice to be
// drawn more often.
const std::vector<std::string> kLabels = {"doc-0",  "doc-0", "doc-1", "doc-2", "doc-3",
                                          "doc-99", "main",  "",      "doc",   "DOC-0"};
// By the rule in is_raw_type() the second, third, seventh and eighth count as raw bytes. The last
// differs by one trailing letter and must not.
const std::vector<std::string> kTypes = {"application/json",
                                         "application/octet-stream",
                                         "application/octet-stream; charset=binary",
                                         "",
                                         "text/plain",
                                         "application/json; charset=utf-8",
                                         "Application/Octet-Stream",
                                         " application/octet-stream ;x=y",
                                         "application/octet-streamx"};
// Two names appear in two spellings, so one request can carry the same header twice with different
// values and different case.
const std::vector<std::string> kHeaderNames = {"x-name", "X-Name", "x-save-as",   "x-ext",
                                               "x-path", "X-PATH", "content-type"};

// These take their body as bytes rather than as JSON arguments. A wrong content type is therefore
// the command's own error, not a refusal by the channel, and check_answer() treats the two
// differently.
const std::set<std::string> kRaw = {"save_document", "keep_mine", "draft_save", "save_asset"};

// TextOrNull still requires the key to be present; null is a value, not an omission.
enum class A { Text, TextOrNull, Bool, Number, Array };
// The arguments each JSON command takes, as the page sends them.
const std::map<std::string, std::vector<std::pair<std::string, A>>> kArgs = {
    {"window_boot", {}},
    {"open_path", {{"path", A::Text}}},
    {"document_bytes", {}},
    {"pick_file", {}},
    {"open_in_new_window", {{"path", A::TextOrNull}}},
    {"set_dirty", {{"dirty", A::Bool}}},
    {"quit_app", {}},
    {"reload_document", {}},
    {"show_version", {{"path", A::Text}}},
    {"draft_take", {{"id", A::Text}}},
    {"draft_delete", {{"id", A::Text}}},
    {"draft_discard", {}},
    {"recent_list", {}},
    {"recent_remove", {{"path", A::Text}}},
    {"recent_clear", {}},
    {"open_relative", {{"href", A::Text}}},
    {"local_image", {{"src", A::Text}}},
    {"read_picture", {{"path", A::Text}}},
    {"shell:set_title", {{"title", A::Text}}},
    {"shell:set_size", {{"width", A::Number}, {"height", A::Number}}},
    {"shell:set_fullscreen", {{"on", A::Bool}}},
    {"shell:window_state", {}},
    {"shell:close", {}},
    {"shell:destroy", {}},
    {"shell:set_menu", {{"menu", A::Array}}},
    {"shell:update_menu_item", {{"id", A::Text}}},
    {"shell:popup_menu", {{"menu", A::Array}, {"x", A::Number}, {"y", A::Number}}},
    {"shell:app_info", {}},
    {"shell:app_data_dir", {}},
    {"shell:open_url", {{"url", A::Text}}},
};

// The argument of each command that names a file, kept inside the
// temporary folder.
const std::map<std::string, std::string> kPathArgs = {{"open_path", "path"},     {"open_in_new_window", "path"},
                                                      {"open_relative", "href"}, {"show_version", "path"},
                                                      {"local_image", "src"},    {"read_picture", "path"}};
// The length of the rejected argument picks the entry, which keeps a replayed input the same: a
// 23-character path gives 23 % 10 = 3, trip.assets/x.png.
const std::vector<std::string> kStandIns = {"a.md",   "b.txt",   "sub/c.md", "trip.assets/x.png", "missing.md",
                                            "dir.md", "fifo.md", "pic.svg",  "notpic.png",        "bad.md"};

// ASCII letters only and independent of the locale; other bytes pass unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether a walk down `path` from `depth` folders below the temporary
// folder ever climbs above it (lexically: there are no links in it).
bool climbs_out(std::string_view path, int depth) {
  // Each name goes one level down and each ".." one up; empty parts and "." do not count. From
  // depth 1, "sub/../../x" goes 2, 1, 0, 1 and stays in, while "../../x" goes 0, -1 and is out.
  std::size_t i = 0;
  while (i <= path.size()) {
    const auto j = std::min(path.find('/', i), path.size());
    const std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      // Tested at each step, not at the end: a path that climbs out and comes back down has still
      // left the folder.
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return false;
}

// Whether a path argument can only name something inside the temporary
// folder, however a command reads it: trimmed of blanks and <…> or not, cut
// at "?" or "#" or not, percent-decoded or not. Relative paths are taken from
// a document's folder, at least one level below the temporary folder;
// absolute ones (as a file: address or not) must start there.
bool stays_inside(std::string_view text) {
  // The closing slash keeps a sibling whose name merely begins with the root's name from passing
  // as inside.
  const std::string root = folders().root.string() + "/";
  auto trimmed = [](std::string s) {
    const auto a = s.find_first_not_of(" \t\r\n\f\v<");
    const auto b = s.find_last_not_of(" \t\r\n\f\v>");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  // Two trims, two cuts and two decodings give eight readings, and one bad reading is enough to
  // reject the text. "%2E%2E/%2E%2E/x" is harmless as written, but decoded it is "../../x", which
  // climbs out from depth 1. Each reading is trimmed again because decoding can uncover blanks.
  std::vector<std::string> readings;
  for (const std::string& t : {std::string(text), trimmed(std::string(text))})
    for (const std::string& c : {t, t.substr(0, t.find_first_of("?#"))})
      for (const std::string& d : {c, mirn::decode_header(c)}) readings.push_back(trimmed(d));
  for (std::string s : readings) {
    if (lower(s).starts_with("file:")) s = s.substr(5);
    if (!s.empty() && s.front() == '/') {
      const auto name = s.find_first_not_of('/');
      s = name == std::string::npos ? "/" : s.substr(name - 1);
      // What follows the root is walked from depth 0, since the walk starts in the temporary
      // folder itself: there a first ".." is already out, whereas a relative path has one level to
      // spare.
      if (!s.starts_with(root) || climbs_out(std::string_view(s).substr(root.size()), 0)) return false;
    } else if (climbs_out(s, 1)) {
      return false;
    }
  }
  return true;
}

// Media types are compared without case, parameters or surrounding blanks.
bool is_raw_type(std::string_view content_type) {
  // " application/octet-stream ;x=y" is cut at the semicolon, then trimmed, and matches. Without a
  // semicolon find() gives npos and the whole text is kept.
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  return lower(type) == "application/octet-stream";
}

// Checks presence and JSON type, not the value: an empty path or a negative width is well formed,
// and extra keys are ignored. The name must have an entry in kArgs, or at() throws; so a JSON
// command added to World::registered needs one there too.
bool well_formed_args(const std::string& name, const Json& args) {
  if (!args.is_object()) return false;
  for (const auto& [key, kind] : kArgs.at(name)) {
    auto it = args.find(key);
    if (it == args.end()) return false;
    switch (kind) {
      case A::Text:
        if (!it->is_string()) return false;
        break;
      case A::TextOrNull:
        if (!it->is_string() && !it->is_null()) return false;
        break;
      case A::Bool:
        if (!it->is_boolean()) return false;
        break;
      case A::Number:
        if (!it->is_number()) return false;
        break;
      case A::Array:
        if (!it->is_array()) return false;
        break;
    }
  }
  return true;
}

// ---- what an answer must look like ----

bool valid_utf8(std::string_view s) {
  return mirn::is_valid_utf8(s);
}

// The empty text is ruled out first because back() needs a character. The bytes are read as
// unsigned; as signed values, those of non-ASCII letters would be negative and count as control
// characters.
void check_sentence(const std::string& name, const std::string& text) {
  if (text.empty()) fail(name + " failed with an empty text");
  for (unsigned char c : text)
    if (c < 0x20) fail(name + " failed with a text that is not one line: " + printable(text));
  if (!valid_utf8(text)) fail(name + " failed with a text that is not UTF-8: " + printable(text));
  if (text.back() != '.') fail(name + " failed with a text that is not a sentence: " + printable(text));
}

// Order matters: the keys must come up in the listed order as the object is iterated. The size is
// compared first, so the iterator cannot run past the end.
bool keys_are(const Json& j, std::initializer_list<const char*> keys) {
  if (!j.is_object() || j.size() != keys.size()) return false;
  auto it = j.begin();
  for (const char* k : keys) {
    if (it.key() != k) return false;
    ++it;
  }
  return true;
}
bool text_or_null(const Json& j) {
  return j.is_string() || j.is_null();
}

// keys_are() has to come first: indexing a const object with a key it lacks is undefined.
bool is_document_meta(const Json& j) {
  return keys_are(j, {"path", "name", "readonly"}) && j["path"].is_string() && j["name"].is_string() &&
         j["readonly"].is_boolean();
}
bool is_draft_meta(const Json& j) {
  return keys_are(j, {"id", "path", "name", "savedMs"}) && j["id"].is_string() && text_or_null(j["path"]) &&
         j["name"].is_string() && j["savedMs"].is_number_unsigned();
}

// The shape the command table promises for a JSON answer.
bool json_shape_ok(const std::string& name, const Json& j) {
  // A name that matches no branch ends in false. That is how a command from kBytesAnswers is
  // caught when it answers JSON, and why a new JSON command fails until its shape is entered here.
  if (name == "window_boot")
    return keys_are(j, {"path", "error", "restore", "startup"}) && text_or_null(j["path"]) &&
           text_or_null(j["error"]) && (j["restore"].is_null() || is_draft_meta(j["restore"])) &&
           j["startup"].is_boolean();
  if (name == "open_path")
    return keys_are(j, {"focused", "meta"}) && j["focused"].is_boolean() &&
           (j["meta"].is_null() || is_document_meta(j["meta"]));
  if (name == "pick_file" || name == "shell:popup_menu") return text_or_null(j);
  // Null is allowed here as a save that yields no document; check_answer() then leaves the
  // expected bytes as they were.
  if (name == "save_document") return j.is_null() || is_document_meta(j);
  if (name == "keep_mine" || name == "shell:app_data_dir") return j.is_string();
  if (name == "recent_list") {
    if (!j.is_array()) return false;
    return std::all_of(j.begin(), j.end(), [](const Json& e) {
      return keys_are(e, {"path", "name", "exists"}) && e["path"].is_string() && e["name"].is_string() &&
             e["exists"].is_boolean();
    });
  }
  if (name == "open_relative") return j.is_boolean();
  if (name == "save_asset") return keys_are(j, {"link", "path"}) && j["link"].is_string() && j["path"].is_string();
  if (name == "shell:window_state") return j.is_object();
  if (name == "shell:app_info")
    return keys_are(j, {"name", "version", "identifier"}) && j["name"].is_string() && j["version"].is_string();
  static const std::set<std::string> kNull = {
      "open_in_new_window", "set_dirty",       "quit_app",       "show_version",
      "draft_save",         "draft_delete",    "draft_discard",  "recent_remove",
      "recent_clear",       "shell:set_title", "shell:set_size", "shell:set_fullscreen",
      "shell:close",        "shell:destroy",   "shell:set_menu", "shell:update_menu_item",
      "shell:open_url"};
  if (kNull.contains(name)) return j.is_null();
  return false;
}

const std::set<std::string> kBytesAnswers = {"document_bytes", "reload_document", "draft_take", "local_image",
                                             "read_picture"};

// A comparison of text alone, without looking at the disk. The folder itself does not count as
// inside, and a "/../" or "/./" in the middle is rejected because it would make the prefix
// meaningless.
bool inside(const std::string& p, const fs::path& folder) {
  const std::string f = folder.string() + "/";
  return p.starts_with(f) && p.find("/../") == std::string::npos && p.find("/./") == std::string::npos;
}

// ---- one input ----

struct Reply {
  // Shared between the caller and the answer callback, so it lives as long as either needs it.
  // count goes up with every answer, while first keeps the earliest one.
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  std::optional<Answer> first;
};

// Built anew for each input. The order of the members matters: the registry is made from shell and
// windows, so they are declared before it and destroyed after it.
struct World {
  FakeShell windows;
  FakeDialogs dialogs;
  mirn::WindowTable shell;
  std::unique_ptr<mirn::Registry> registry;
  mirn::Dispatcher dispatcher{pool()};
  std::set<std::string> registered;
  // What the host holds as each window's disk bytes, by what it answered.
  std::map<std::string, std::string> disk;

  World() {
    mirn::Registry::Hooks hooks;
    // A fixed clock, so that times taken from it are the same when an input is replayed.
    hooks.now_ms = [] { return std::uint64_t{1700000000000}; };
    registry = std::make_unique<mirn::Registry>(shell, windows, std::move(hooks));
    // The expected bytes go with the window; otherwise a later window under the same label would
    // be measured against its predecessor's file.
    windows.set_destroyed_handler([this](const std::string& label) {
      registry->window_destroyed(label);
      disk.erase(label);
    });
    mirn::register_builtins(dispatcher, windows, (folders().data / "com.vaun.mirn.windows").string());
    mirn::register_document_commands(dispatcher, *registry, dialogs, windows, folders().docs);
    mirn::register_picture_commands(dispatcher, *registry);
    // Written out by hand as the expectation, not asked of the dispatcher. Names in kNames that
    // are missing from these two lists, such as save_html, export_pdf and check_update, must be
    // refused.
    for (const char* n : {"shell:set_title", "shell:set_size", "shell:set_fullscreen", "shell:window_state",
                          "shell:close", "shell:destroy", "shell:set_menu", "shell:update_menu_item",
                          "shell:popup_menu", "shell:app_info", "shell:app_data_dir", "shell:open_url"})
      registered.insert(n);
    for (const char* n :
         {"window_boot",   "open_path",     "document_bytes",  "pick_file",   "open_in_new_window", "set_dirty",
          "quit_app",      "save_document", "reload_document", "keep_mine",   "show_version",       "draft_save",
          "draft_take",    "draft_delete",  "draft_discard",   "recent_list", "recent_remove",      "recent_clear",
          "open_relative", "save_asset",    "local_image",     "read_picture"})
      registered.insert(n);
    // Two windows, the first with its page started.
    registry->open_window({});
    registry->open_window({});
    // Called on the registry directly, so this start is not checked as an answer. The other window
    // is left unstarted, so calls also reach a window in that state.
    registry->window_boot("doc-0");
  }

  // The name is copied first because the request is moved into the dispatcher. Then come the menu
  // choice, the wait for the first answer, the draining of the pool and the count, in that order.
  Answer call(mirn::Request request, int popup_choice) {
    const std::string name = request.name;
    auto reply = std::make_shared<Reply>();
    // The answer may come during dispatch() or later from the worker, hence the lock and the
    // condition variable.
    dispatcher.dispatch(std::move(request), [reply](Answer a) {
      std::lock_guard lock(reply->m);
      if (++reply->count == 1) reply->first = std::move(a);
      reply->cv.notify_all();
    });
    // The user picks an item, or dismisses the menu.
    if (windows.pending_popup) {
      // Taken out and cleared before it is called: a moved-from std::function may be in any state,
      // and a leftover would be taken for an open menu at the next call.
      auto chosen = std::move(windows.pending_popup);
      windows.pending_popup = nullptr;
      // The remainder by 3 decides: 0 dismisses the menu, 1 picks "bold", 2 picks an item with an
      // empty id.
      chosen(popup_choice % 3 == 0 ? std::nullopt : std::optional<std::string>(popup_choice % 3 == 1 ? "bold" : ""));
    }
    {
      std::unique_lock lock(reply->m);
      if (!reply->cv.wait_for(lock, kAnswerWait, [&] { return reply->count > 0; }))
        fail(name + " was not answered within 20 s");
    }
    // Counting waits until the command's task has ended; a second answer given after the first
    // would otherwise go unseen, and the files could still change while check_answer() reads them.
    drain_pool();
    std::lock_guard lock(reply->m);
    if (reply->count != 1) fail(name + " was answered " + std::to_string(reply->count) + " times");
    return std::move(*reply->first);
  }
};

class Input {
 public:
  // Reading never fails: past the end byte() gives 0 and text() gives what is left, so any input,
  // however short, makes a complete call.
  Input(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ == end_; }
  std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
  // A length byte (255: two more bytes of length) and that many bytes.
  std::string text() {
    std::size_t n = byte();
    if (n == 255) n = std::size_t{byte()} << 8 | byte();
    // A length that exceeds the rest is cut to it: 5 with three bytes left yields those three.
    n = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - p_));
    std::string out(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return out;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Works out independently whether the channel had to refuse the call, then checks the answer's
// kind, shape and effect on disk. It also updates w.disk, so it must run after each call and in
// the order of the calls.
void check_answer(World& w, const mirn::Request& req, const Answer& a) {
  const std::string& name = req.name;
  const bool label_ok = req.label.starts_with("doc-");
  const bool known = w.registered.contains(name);
  const bool raw = kRaw.contains(name);
  std::optional<Json> args;
  if (known && !raw) {
    // An empty body counts as {}, which is enough for commands without arguments but not for
    // open_path, whose path is then missing. Parsing reports bad JSON as a discarded value instead
    // of throwing.
    args = req.body.empty() ? Json::object() : Json::parse(req.body.begin(), req.body.end(), nullptr, false);
    if (args->is_discarded()) args.reset();
  }
  const bool must_refuse = !label_ok || !known || (!raw && !(args && well_formed_args(name, *args)));

  if (a.kind == Answer::Kind::Refused) {
    check_sentence(name, a.text);
    if (!must_refuse) fail(name + " was refused by the channel though the call was well formed: " + a.text);
    return;
  }
  if (must_refuse) fail(name + " ran though the channel must refuse it (label \"" + req.label + "\")");

  if (a.kind == Answer::Kind::Error) {
    check_sentence(name, a.text);
    // With the wrong content type, success is a failure here, and so is an error with any text but
    // this one.
    if (raw && !is_raw_type(req.content_type) && a.text != mirn::kUnexpectedForm)
      fail(name + " with a body that is not raw bytes did not say so: " + a.text);
    return;
  }
  if (raw && !is_raw_type(req.content_type)) fail(name + " accepted a body that is not raw bytes");

  if (a.kind == Answer::Kind::Bytes) {
    if (!kBytesAnswers.contains(name)) fail(name + " answered raw bytes");
    const std::string bytes = a.bytes ? *a.bytes : std::string();
    if (name == "document_bytes") {
      // A window with no entry has read or written nothing yet, and the host must then answer with
      // no bytes.
      const auto it = w.disk.find(req.label);
      const std::string want = it == w.disk.end() ? std::string() : it->second;
      if (bytes != want)
        fail("document_bytes for " + req.label + " gave \"" + printable(bytes) +
             "\", the window last read or wrote \"" + printable(want) + "\"");
    }
    if (name == "reload_document") {
      const auto path = w.registry->path_of(req.label);
      if (!path) fail("reload_document answered bytes for a window without a file");
      // The file can be read again for comparison because the pool is drained and calls run one at
      // a time, so nothing changes it in between.
      if (bytes != slurp(*path)) fail("reload_document answered bytes that are not the file's");
      w.disk[req.label] = bytes;
    }
    return;
  }

  // JSON: serialisable as the channel sends it, and of the promised shape.
  std::string text;
  try {
    // dump() throws on a string that is not UTF-8, as a file name with odd bytes could bring
    // about.
    text = a.json.dump();
  } catch (const std::exception& e) {
    fail(name + " answered JSON that cannot be sent: " + e.what());
  }
  if (!json_shape_ok(name, a.json)) fail(name + " answered JSON of the wrong shape: " + printable(text, 400));

  const fs::path& root = folders().root;
  // A null meta means the window took over no file, so its expected bytes stay as they are.
  if (name == "open_path" && a.json["meta"].is_object()) {
    const std::string path = a.json["meta"]["path"];
    const fs::path file = mirn::path_from_lossless_text(path);
    if (!inside(path, root)) fail("open_path adopted a file outside the temporary folder: " + path);
    if (a.json["meta"]["name"] != mirn::display_name(file))
      fail("open_path named the file otherwise than display_name");
    if (w.registry->path_of(req.label).value_or("") != file) fail("open_path did not give the window its file");
    // From here on document_bytes for this window must give exactly these bytes.
    w.disk[req.label] = slurp(file);
  }
  if (name == "save_document" && a.json.is_object()) {
    const std::string path = a.json["path"];
    const std::string body(req.body.begin(), req.body.end());
    if (!inside(path, root)) fail("save_document wrote outside the temporary folder: " + path);
    if (slurp(mirn::path_from_lossless_text(path)) != body)
      fail("save_document answered success but the file does not hold the bytes sent");
    w.disk[req.label] = body;
  }
  if (name == "save_asset") {
    const std::string path = a.json["path"], link = a.json["link"];
    const std::string body(req.body.begin(), req.body.end());
    const auto doc = w.registry->path_of(req.label);
    if (!doc) fail("save_asset stored a picture for a window without a file");
    const fs::path folder = mirn::pictures_folder(*doc);
    const fs::path file = mirn::path_from_lossless_text(path);
    // The parent must be the pictures folder itself; a subfolder of it is not accepted either.
    if (file.parent_path() != folder) fail("save_asset stored a picture outside the pictures folder: " + path);
    // Folder and file name are escaped separately, so that the slash between them stays a
    // separator.
    if (link != mirn::escape_link(folder.filename().string()) + "/" + mirn::escape_link(file.filename().string()))
      fail("save_asset's link does not lead to its file: " + link);
    if (slurp(file) != body) fail("save_asset's file does not hold the picture's bytes");
  }
  // Stricter than the checks above: a copy among the documents would lie in the temporary folder
  // and still be wrong.
  if (name == "keep_mine" && !inside(a.json.get<std::string>(), folders().data))
    fail("keep_mine kept a copy outside the data folder: " + a.json.get<std::string>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The folder comes before the pool, so the environment is changed before the pool exists.
  folders();
  pool();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lay_out_documents();
  World w;
  Input in(data, size);
  const std::uint8_t setup = in.byte();
  // Set after World has opened its two windows, so a failing display affects just the windows the
  // calls open. Bit 0 makes opening fail and bit 1 makes open_url() answer false; a first byte of
  // 3 does both.
  w.windows.fail_open = setup & 1;
  w.windows.url_result = !(setup & 2);
  g_trace.clear();

  for (int step = 0; step < 16 && !in.done(); ++step) {
    mirn::Request req;
    // The remainder ties each byte to a position in the list, so adding or reordering names
    // changes what stored inputs do.
    req.name = kNames[in.byte() % kNames.size()];
    req.label = kLabels[in.byte() % kLabels.size()];
    req.content_type = kTypes[in.byte() % kTypes.size()];
    const int headers = in.byte() % 5;
    for (int i = 0; i < headers; ++i) {
      std::string key = kHeaderNames[in.byte() % kHeaderNames.size()];
      req.headers.emplace_back(std::move(key), in.text());
    }
    std::string body = in.text();
    w.dialogs.choice = in.byte();
    const int popup_choice = in.byte();

    // A file argument that could lead out of the temporary folder is
    // swapped for one of the documents there.
    if (auto arg = kPathArgs.find(req.name); arg != kPathArgs.end()) {
      Json args = Json::parse(body, nullptr, false);
      if (!args.is_discarded()) {
        // A body that is not JSON, or whose argument is missing or not a text, keeps its meaning,
        // since the channel has to refuse it.
        if (args.is_object() && args.contains(arg->second) && args[arg->second].is_string() &&
            !stays_inside(args[arg->second].get<std::string>()))
          args[arg->second] = kStandIns[args[arg->second].get<std::string>().size() % kStandIns.size()];
        // The parsed form is what gets sent, so the command reads the same argument that was
        // judged above, even if the text named the key twice.
        body = args.dump(-1, ' ', false, Json::error_handler_t::replace);
      }
    }
    req.body.assign(body.begin(), body.end());
    // Set before the call and whatever its outcome, because even a save that reports an error may
    // have written something.
    if (req.name == "save_document" || req.name == "save_asset") g_documents_touched = true;

    // Recorded before the call, so that a call that hangs or aborts is the last line of the
    // report.
    g_trace += "  " + req.name + " from \"" + req.label + "\" as \"" + req.content_type + "\"";
    for (const auto& [k, v] : req.headers) g_trace += " " + k + "=\"" + printable(v, 60) + "\"";
    g_trace += " body \"" + printable(body, 200) + "\" dialog " + std::to_string(w.dialogs.choice % 10) + "\n";

    // call() consumes the request, while check_answer() still needs its label, content type and
    // body.
    const mirn::Request copy = req;
    const Answer a = w.call(std::move(req), popup_choice);
    g_trace += "    -> " +
               std::string(a.kind == Answer::Kind::Json    ? "json"
                           : a.kind == Answer::Kind::Bytes ? "bytes"
                           : a.kind == Answer::Kind::Error ? "error " + a.text
                                                           : "refused " + a.text) +
               "\n";
    check_answer(w, copy, a);
  }
  // For reading what an input does: MIRN_FUZZ_TRACE=1 fuzz_dispatcher FILE
  static const bool trace = std::getenv("MIRN_FUZZ_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "%s\n", g_trace.c_str());
  return 0;
}
