/*
 * Follows a page's request through the bridge: header values are percent-decoded, the dispatcher
 * decides whether the call may run, and the handler's result or failure comes back as an answer.
 * Many of the dispatcher tests go through Harness, which blocks until the answer arrives. Those
 * about threads and a stopping pool call dispatch themselves, because they must act between the
 * call and its answer. A command has to be admitted and registered before a request can reach its
 * handler. The last test fixes the exact JSON text of the records.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "bridge/bridge.h"
#include "files/identity.h"

namespace mirn {
namespace {

// Malformed input comes back as it was sent rather than as an error. UTF-8 is judged on the
// decoded bytes together, not escape by escape: C3 alone is invalid, but C3 followed by A9 is one
// character.
TEST(DecodeHeader, Cases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Caf%C3%A9.md", "Caf\xC3\xA9.md"},
      {"100%", "100%"},
      {"%FF.md", "%FF.md"},  // the byte FF alone is not UTF-8
      {"a%2", "a%2"},        // both digits must be present
      {"%zz", "%zz"},
      {"%41%42c", "ABc"},
      {"%2541", "%41"},  // decoded once, not twice
      {"notes%20one.md", "notes one.md"},
      {"%e2%82%ac", "\xE2\x82\xAC"},  // lower-case hex
      {"%C3", "%C3"},                 // truncated sequence
      {"%ED%A0%80", "%ED%A0%80"},     // a surrogate is not UTF-8
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_header(c.in), c.out) << c.in;
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Header names match in either letter case, and values are decoded before they are interpreted, so
// %31 counts as 1 and %74xt as txt. The comparison after that is exact: "true", " 1" and "TXT" all
// fall back to the defaults, which are save_as false and ext md.
TEST(RawBodyHeaders, Rules) {
  struct Case {
    Headers headers;
    // Empty both when the header is missing and when its characters break the rules; the two look
    // the same to the caller.
    std::optional<std::string> name;
    bool save_as;
    std::string ext;
  } cases[] = {
      {{}, std::nullopt, false, "md"},
      {{{"x-name", "Caf%C3%A9.md"}, {"x-save-as", "1"}, {"x-ext", "txt"}}, "Caf\xC3\xA9.md", true, "txt"},
      {{{"X-Name", "a.md"}, {"X-Save-As", "true"}, {"X-Ext", "TXT"}}, "a.md", false, "md"},
      {{{"x-save-as", "%31"}, {"x-ext", "%74xt"}}, std::nullopt, true, "txt"},
      {{{"x-name", "caf\xC3\xA9.md"}}, std::nullopt, false, "md"},  // raw non-ASCII: absent
      {{{"x-name", "a\tb.md"}}, "a\tb.md", false, "md"},            // tab is allowed
      {{{"x-name", "a\x7f"}}, std::nullopt, false, "md"},
      {{{"x-save-as", " 1"}}, std::nullopt, false, "md"},
      {{{"x-ext", "md"}}, std::nullopt, false, "md"},
      // The same rule after decoding: a decoded control character but tab makes it absent.
      {{{"x-name", "a%00b.png"}}, std::nullopt, false, "md"},
      {{{"x-name", "a%0Ab.png"}}, std::nullopt, false, "md"},
      {{{"x-name", "a%09b.png"}}, "a\tb.png", false, "md"},
      {{{"x-save-as", "1%00"}}, std::nullopt, false, "md"},
      {{{"x-ext", "txt%00"}}, std::nullopt, false, "md"},
  };
  for (const auto& c : cases) {
    // The same three bytes go in for each row, so the check on raw.bytes shows that no header,
    // good or bad, alters the body.
    RawBody raw = decode_raw_body({1, 2, 3}, c.headers);
    EXPECT_EQ(raw.name, c.name);
    EXPECT_EQ(raw.save_as, c.save_as);
    EXPECT_EQ(raw.ext, c.ext);
    EXPECT_EQ(raw.bytes, (Bytes{1, 2, 3}));
  }
}

// Newlines and tabs are legal in a file path, so the stricter rule for x-name does not fit here;
// NUL is still out because it ends a C string. The raw value and the decoded one are held to
// different rules: a newline passes as %0A but not as itself. An empty header gives an empty path,
// not an absent one.
TEST(RawBodyHeaders, ThePathMayHoldAnyByteButNul) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"%2Fd%2Fa%0Ab.md", "/d/a\nb.md"},
      {"%2Fd%2Fa%09b%0D.md", "/d/a\tb\r.md"},
      {"%2Fd%2Fa%00b.md", std::nullopt},
      {"/d/a\nb.md", std::nullopt},  // raw, not percent-encoded: not the page's
      {"", ""},
  };
  for (const auto& [header, path] : cases) EXPECT_EQ(decode_raw_body({}, {{"x-path", header}}).path, path) << header;
}

// Runs a request and waits for its single answer.
struct Harness {
  // Must stay above the dispatcher: members are built in the order of declaration, and the
  // dispatcher is constructed from the pool.
  BlockingPool pool{2};
  Dispatcher dispatcher{pool};

  // Works for immediate and deferred commands alike, since the future is ready whether the
  // callback ran on this thread or on a worker. A command that gave no answer would hang here
  // instead of failing a check.
  Answer call(Request r) {
    std::promise<Answer> p;
    auto f = p.get_future();
    std::atomic<int> replies{0};
    dispatcher.dispatch(std::move(r), [&](Answer a) {
      // Only the first reply may set the promise. A second set_value would throw std::future_error
      // inside the callback; counting instead lets the check below report the extra reply.
      if (replies++ == 0) p.set_value(std::move(a));
    });
    Answer a = f.get();
    EXPECT_EQ(replies.load(), 1);
    return a;
  }

  // The defaults make a call that gets through to a command without arguments: the body is an
  // object, as the dispatcher demands, and doc-1 is a label that may call.
  static Request json(std::string name, std::string body = "{}", std::string label = "doc-1") {
    return Request{std::move(name), std::move(label), "application/json", Bytes(body.begin(), body.end()), {}};
  }
};

// Needs no lock or future, because the callback has to run inside dispatch on this thread. The
// label doc-7 differs from the default in Harness::json, so it can only have come from this
// request.
TEST(Dispatcher, ImmediateRunsOnTheReceivingThreadBeforeDispatchReturns) {
  Harness h;
  std::thread::id ran_on;
  std::string seen_label;
  h.dispatcher.add_immediate("set_dirty", {{"dirty", Arg::Bool}}, [&](Call& c) {
    ran_on = std::this_thread::get_id();
    seen_label = c.label();
    return Answer::of(c.flag("dirty"));
  });
  bool answered = false;
  Answer got;
  h.dispatcher.dispatch(Harness::json("set_dirty", R"({"dirty":true})", "doc-7"), [&](Answer a) {
    answered = true;
    got = std::move(a);
  });
  // Read straight after dispatch, without waiting: this is the check that the answer was not put
  // off.
  ASSERT_TRUE(answered);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(seen_label, "doc-7");
  EXPECT_EQ(got.kind, Answer::Kind::Json);
  EXPECT_EQ(got.json, Json(true));
}

// The handler waits until the test sets release, so the work cannot be over before dispatch
// returns. If it ran on the calling thread, dispatch would never come back, as release is set only
// further down.
TEST(Dispatcher, DeferredRunsOnAWorkerAndAnswersLater) {
  Harness h;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::thread::id ran_on;
  h.dispatcher.add_deferred("open_path", {{"path", Arg::Text}}, "The file could not be opened.", [&](Call& c) {
    ran_on = std::this_thread::get_id();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    return Answer::of(c.text("path"));
  });
  std::promise<Answer> p;
  h.dispatcher.dispatch(Harness::json("open_path", R"({"path":"/a.md"})"), [&](Answer a) { p.set_value(a); });
  // The future may be taken after dispatch: a promise holds its shared state from construction, so
  // an early answer would be kept, not lost.
  auto f = p.get_future();
  // dispatch returned while the work is still blocked
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  {
    // Changed under the mutex the handler waits with. Otherwise the change and its notification
    // could fall between the handler's check and its sleep, and the handler would not wake.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  Answer a = f.get();
  // No lock is needed to read ran_on: the handler wrote it before the answer was set, and f.get()
  // orders that write before this read.
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(a.json, Json("/a.md"));
}

// What was thrown decides the text. A CommandError brings its own sentence in both kinds of
// command. Anything else, even a thrown int, gives the deferred command's fallback, or a general
// sentence for an immediate one. The what() text, such as "dialog crashed", is not shown to the
// page.
TEST(Dispatcher, FailuresAnswerTheirSentence) {
  struct Case {
    const char* name;
    bool deferred;
    // Used for deferred rows alone; add_immediate takes no fallback, so the immediate rows leave
    // it empty.
    const char* fallback;
    std::function<Answer(Call&)> body;
    std::string text;
  } cases[] = {
      {"open_path", true, "The file could not be opened.",
       [](Call&) -> Answer { throw CommandError("notes.md could not be found."); }, "notes.md could not be found."},
      {"pick_file", true, "The file dialog could not be opened.",
       [](Call&) -> Answer { throw std::runtime_error("dialog crashed"); }, "The file dialog could not be opened."},
      {"check_update", true, "No update check.", [](Call&) -> Answer { throw 42; }, "No update check."},
      {"export_pdf", true, "The save dialog could not be opened.",
       [](Call& c) -> Answer {
         // Replaces the registered sentence from this point on, so a command with several stages
         // can name the one that failed. A throw before this call would still have answered with
         // the save dialog sentence.
         c.set_fallback("The PDF could not be written.");
         throw std::bad_alloc();
       },
       "The PDF could not be written."},
      {"recent_list", false, "", [](Call&) -> Answer { throw CommandError("Some sentence."); }, "Some sentence."},
      {"recent_clear", false, "", [](Call&) -> Answer { throw std::logic_error("bug"); },
       "Mirn could not carry out that command."},
  };
  for (auto& c : cases) {
    Harness h;
    if (c.deferred)
      h.dispatcher.add_deferred(c.name, {}, c.fallback, c.body);
    else
      h.dispatcher.add_immediate(c.name, {}, c.body);
    Answer a = h.call(Harness::json(c.name));
    EXPECT_EQ(a.kind, Answer::Kind::Error) << c.name;
    EXPECT_EQ(a.text, c.text) << c.name;
  }
}

// The pool is stopped before the command is dispatched, so the job can never start. The caller
// must get an answer all the same, or the wait in Harness::call would not end.
TEST(Dispatcher, WorkThatNeverRunsIsAnsweredWithTheFallback) {
  Harness h;
  h.pool.shutdown();
  bool ran = false;
  h.dispatcher.add_deferred("read_picture", {{"path", Arg::Text}}, "This picture could not be read.", [&](Call&) {
    ran = true;
    return Answer::null();
  });
  Answer a = h.call(Harness::json("read_picture", R"({"path":"/p.png"})"));
  EXPECT_FALSE(ran);
  EXPECT_EQ(a.kind, Answer::Kind::Error);
  EXPECT_EQ(a.text, "This picture could not be read.");
}

TEST(Dispatcher, QueuedWorkIsAnsweredWhenThePoolStops) {
  // A single worker makes the order certain: the first job occupies it, and the second can do
  // nothing but wait in the queue.
  auto pool = std::make_unique<BlockingPool>(1);
  Dispatcher d(*pool);
  std::promise<void> started;
  std::promise<void> go;
  auto go_future = go.get_future().share();
  d.add_deferred("local_image", {}, "Picture not readable.", [&](Call&) {
    started.set_value();
    go_future.wait();
    return Answer::null();
  });
  std::promise<Answer> first, second;
  d.dispatch(Harness::json("local_image"), [&](Answer a) { first.set_value(a); });
  // Waits until the worker is inside the first job. Without this, shutdown could find both jobs
  // still queued, and the first would get the fallback too.
  started.get_future().wait();
  d.dispatch(Harness::json("local_image"), [&](Answer a) { second.set_value(a); });
  // Runs on its own thread because a shutdown that waits for the running job would block here for
  // good: go is set only after the queued answer has been read.
  std::thread stopper([&] { pool->shutdown(); });
  Answer queued = second.get_future().get();  // answered before the running one ends
  EXPECT_EQ(queued.text, "Picture not readable.");
  go.set_value();
  stopper.join();
  // Work already running when the pool stops keeps its own result. Answer::null() counts as Json,
  // so this tells it apart from the fallback.
  EXPECT_EQ(first.get_future().get().kind, Answer::Kind::Json);
}

// Covers the checks made before a handler runs: the name, the caller's label, then the shape of
// the body and its arguments. A name that is admitted but has no handler gets the same wording as
// an unknown one.
TEST(Dispatcher, ChannelRefusesWithoutRunningTheCommand) {
  Harness h;
  // A plain int is enough although one handler runs on a worker: it is read only after h.call has
  // received the answer, which orders the accesses.
  int runs = 0;
  h.dispatcher.add_immediate("open_relative", {{"href", Arg::Text}}, [&](Call&) {
    ++runs;
    return Answer::of(true);
  });
  // TextOrNull lets the value be null but does not let the key be left out: {"path":null} runs the
  // command, while {} is refused as missing.
  h.dispatcher.add_deferred("open_in_new_window", {{"path", Arg::TextOrNull}}, "x", [&](Call&) {
    ++runs;
    return Answer::null();
  });
  struct Case {
    Request request;
    // A part of the sentence, so the wording around it can change without touching the table.
    std::string contains;
  } cases[] = {
      {Harness::json("open_file", "{}"), "no command called open_file"},
      {Harness::json("save_document", "{}"), "no command called save_document"},  // admitted, not registered
      {Harness::json("shell:set_title", R"({"title":"x"})"), "no command called shell:set_title"},
      {Harness::json("open_relative", R"({"href":"a.md"})", "settings"), "may not call"},
      {Harness::json("open_relative", R"({"href":"a.md"})", ""), "may not call"},
      {Harness::json("open_relative", "{}"), "href is missing"},
      {Harness::json("open_relative", R"({"href":5})"), "href has the wrong type"},
      {Harness::json("open_relative", "[1]"), "not an object"},
      {Harness::json("open_relative", "{nope"), "not JSON"},
      {Harness::json("open_in_new_window", "{}"), "path is missing"},
  };
  for (auto& c : cases) {
    Answer a = h.call(c.request);
    EXPECT_EQ(a.kind, Answer::Kind::Refused) << c.request.name;
    EXPECT_NE(a.text.find(c.contains), std::string::npos) << a.text;
  }
  EXPECT_EQ(runs, 0);
  // null is a valid path for open_in_new_window; an empty body is no arguments
  EXPECT_EQ(h.call(Harness::json("open_in_new_window", R"({"path":null})")).kind, Answer::Kind::Json);
  // One, not more: the call with a null path is the only one that reached a handler after the ten
  // refusals above.
  EXPECT_EQ(runs, 1);
}

// The first call is well-formed JSON, yet a raw command does not accept its document that way: it
// answers a fixed sentence, and seen stays empty because the handler did not run. The second sends
// the same command as octets with its options in headers. Its body starts with the UTF-8 byte
// order mark, which must arrive unchanged.
TEST(Dispatcher, RawBodyMustArriveAsBytes) {
  Harness h;
  std::optional<RawBody> seen;
  h.dispatcher.add_deferred_raw("save_document", "The save dialog could not be opened.", [&](Call& c) {
    seen = c.raw();
    return Answer::null();
  });
  Answer a = h.call(Harness::json("save_document", R"({"bytes":[1,2]})"));
  EXPECT_EQ(a.kind, Answer::Kind::Error);
  EXPECT_EQ(a.text, "Mirn sent the document in an unexpected form. Nothing was written.");
  EXPECT_FALSE(seen);

  Request raw{"save_document",
              "doc-2",
              "application/octet-stream",
              Bytes{0xEF, 0xBB, 0xBF, 'a'},
              {{"x-name", "n%C3%A4me.md"}, {"x-save-as", "1"}, {"x-ext", "txt"}}};
  EXPECT_EQ(h.call(raw).kind, Answer::Kind::Json);
  // An assertion that stops the test, since the lines below dereference seen, which is undefined
  // for an empty optional.
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->bytes, (Bytes{0xEF, 0xBB, 0xBF, 'a'}));
  EXPECT_EQ(seen->name, "n\xC3\xA4me.md");
  EXPECT_TRUE(seen->save_as);
  EXPECT_EQ(seen->ext, "txt");
}

// Letter case, surrounding spaces and everything from the semicolon on are ignored, and what
// remains must match as a whole. A prefix is not enough: octet-streams, with one letter more, is
// turned away, as is an empty type.
TEST(Dispatcher, ContentTypesCompareByMediaTypeAlone) {
  Harness h;
  int runs = 0;
  h.dispatcher.add_immediate_raw("keep_mine", [&](Call&) {
    ++runs;
    return Answer::null();
  });
  struct Case {
    const char* type;
    bool raw;
  } cases[] = {
      {"application/octet-stream", true},
      {"Application/Octet-Stream", true},
      {"APPLICATION/OCTET-STREAM; charset=binary", true},
      {" application/octet-stream ;x=y", true},
      {"application/octet-streams", false},
      {"application/json", false},
      {"Application/JSON; charset=utf-8", false},
      {"", false},
  };
  for (const auto& c : cases) {
    // Reset for each row, so the count below is 1 or 0 and not a running total.
    runs = 0;
    const Answer a = h.call(Request{"keep_mine", "doc-1", c.type, Bytes{'a'}, {}});
    EXPECT_EQ(runs, c.raw ? 1 : 0) << c.type;
    if (!c.raw) {
      EXPECT_EQ(a.text, kUnexpectedForm) << c.type;
    }
  }
  EXPECT_TRUE(is_media_type("Application/JSON; charset=utf-8", "application/json"));
  EXPECT_FALSE(is_media_type("application/jsonp", "application/json"));
}

// Bodies are held to what the command could use: documents and pictures to
// their limits, JSON arguments to 1 MiB, each refused before it is decoded.
TEST(Dispatcher, BodiesBeyondTheirLimitAreRefusedUnread) {
  Harness h;
  std::map<std::string, int> runs;
  // The name is captured by value because the handlers run after the loop variable is gone. The
  // map is captured by reference and outlives the calls.
  for (const char* name : {"save_document", "keep_mine", "draft_save", "save_asset"})
    h.dispatcher.add_immediate_raw(name, [&runs, name](Call&) {
      ++runs[name];
      return Answer::null();
    });
  h.dispatcher.add_immediate("open_path", {{"path", Arg::Text}}, [&runs](Call&) {
    ++runs["open_path"];
    return Answer::null();
  });
  struct Case {
    std::string name;
    // In bytes: 64 MB is 64 x 1,048,576 = 67,108,864, and 40 MB is 41,943,040.
    std::uint64_t limit;
    std::string refusal;
  } cases[] = {
      {"save_document", 67'108'864, "Mirn saves files up to 64 MB."},
      {"keep_mine", 67'108'864, "Mirn keeps copies of files up to 64 MB."},
      {"draft_save", 67'108'864, "Mirn keeps drafts of files up to 64 MB."},
      {"save_asset", 41'943'040, "Pictures up to 40 MB can be added."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(h.dispatcher.body_limit(c.name), c.limit) << c.name;
    // The limit itself is allowed: a document of 67,108,864 bytes runs the handler, and one of
    // 67,108,865 gets the refusal.
    for (const std::uint64_t size : {c.limit, c.limit + 1}) {
      runs.clear();
      const Answer a = h.call(Request{c.name, "doc-1", "application/octet-stream", Bytes(size, 'a'), {}});
      if (size <= c.limit) {
        EXPECT_EQ(runs[c.name], 1) << c.name;
      } else {
        // Indexing the cleared map inserts a zero, so a handler that did not run reads as 0.
        EXPECT_EQ(runs[c.name], 0) << c.name;
        EXPECT_EQ(a.kind, Answer::Kind::Error) << c.name;
        EXPECT_EQ(a.text, c.refusal) << c.name;
      }
    }
  }

  EXPECT_EQ(h.dispatcher.body_limit("open_path"), 1u << 20);
  // Builds a body of exactly the given length: 9 characters before the filler and 2 after it, so
  // 1,048,576 takes 1,048,565 letters. The size must be at least 11, or the unsigned subtraction
  // wraps.
  auto json_of_size = [](std::size_t size) {
    std::string text = R"({"path":")";
    text += std::string(size - text.size() - 2, 'p') + "\"}";
    return text;
  };
  runs.clear();
  EXPECT_EQ(h.call(Harness::json("open_path", json_of_size(1 << 20))).kind, Answer::Kind::Json);
  EXPECT_EQ(runs["open_path"], 1);
  const Answer big = h.call(Harness::json("open_path", json_of_size((1 << 20) + 1)));
  // An oversized JSON call is Refused with a general sentence that names the command, whereas an
  // oversized raw body above is an Error with the command's own sentence.
  EXPECT_EQ(big.kind, Answer::Kind::Refused);
  EXPECT_EQ(big.text, "Mirn received a call to open_path too large to read.");
  // The map was not cleared between the two calls, so a count still at 1 shows that the second
  // never reached the handler.
  EXPECT_EQ(runs["open_path"], 1);
}

// Registering a name that is not admitted throws on the spot, so the mistake shows where the
// command is added and not later as a refused call. allow must therefore come before the
// registration.
TEST(Dispatcher, OnlyAdmittedNamesCanBeRegistered) {
  Harness h;
  EXPECT_THROW(h.dispatcher.add_immediate("echo", {}, [](Call&) { return Answer::null(); }), std::logic_error);
  h.dispatcher.allow("echo");
  h.dispatcher.add_immediate("echo", {}, [](Call&) { return Answer::of("hi"); });
  EXPECT_EQ(h.call(Harness::json("echo")).json, Json("hi"));
}

// Comparing the dumped text, not parsed values, fixes the order of the keys and shows that an
// empty optional is written as null rather than left out.
TEST(Records, KeysInOrder) {
  // error and startup are left untouched, so the text below also fixes their defaults, null and
  // false.
  BootPayload boot;
  boot.path = "/n.md";
  // This time does not fit in 32 bits, so the record has to carry and write it as a 64-bit number.
  boot.restore = DraftMeta{"f-0123456789abcdef", std::nullopt, "n.md", 1700000000000ull};
  EXPECT_EQ(to_json(boot).dump(),
            R"({"path":"/n.md","error":null,"restore":{"id":"f-0123456789abcdef","path":null,"name":"n.md",)"
            R"("savedMs":1700000000000},"startup":false})");
  EXPECT_EQ(to_json(OpenResult{false, DocumentMeta{"/a.md", "a.md", true}}).dump(),
            R"({"focused":false,"meta":{"path":"/a.md","name":"a.md","readonly":true}})");
  EXPECT_EQ(to_json(OpenResult{true, std::nullopt}).dump(), R"({"focused":true,"meta":null})");
  EXPECT_EQ(to_json(RecentEntry{"/a.md", "a.md", false}).dump(), R"({"path":"/a.md","name":"a.md","exists":false})");
  EXPECT_EQ(to_json(SavedPicture{"a.assets/p.png", "/x/a.assets/p.png"}).dump(),
            R"({"link":"a.assets/p.png","path":"/x/a.assets/p.png"})");
  EXPECT_EQ(to_json(UpdateInfo{"0.2.0", "https://x"}).dump(), R"({"version":"0.2.0","url":"https://x"})");
  EXPECT_EQ(to_json(PdfExportResult{"cancelled", std::nullopt}).dump(), R"({"status":"cancelled","name":null})");
  EXPECT_EQ(to_json(DiskEvent{"changed", false, "/v/c.md"}).dump(),
            R"({"kind":"changed","readonly":false,"copy":"/v/c.md"})");
}

}  // namespace
}  // namespace mirn
