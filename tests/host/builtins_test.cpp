/*
 * Exercises the commands whose names start with shell: by sending JSON requests through a real
 * dispatcher and looking at what reached a recording shell. The fixture registers the commands
 * before each of its tests. A test then makes calls and compares the answers with the titles,
 * sizes, addresses and menus the shell noted. Most calls are answered before dispatch returns, and
 * the fixture's call helper depends on that. A popup menu is answered only once a choice is made,
 * so tests that open one dispatch directly.
 */
#include <gtest/gtest.h>

#include <future>

#include "bridge/builtins.h"
#include "files/data_folder.h"
#include "files_support.h"
#include "recording_shell.h"

namespace mirn {
namespace {

// gtest builds a new fixture for each test, so the shell's records do not carry over. The
// dispatcher is constructed from the pool and must stay declared below it.
struct Fixture : ::testing::Test {
  BlockingPool pool{1};
  Dispatcher dispatcher{pool};
  RecordingShell shell;
  testing_files::TempDir tmp{"mirn-builtins"};
  testing_files::EnvScope env;
  void SetUp() override {
    // The fallback data folder is placed under TMPDIR, so this keeps it within the test's own
    // directory. The expected path ending in /mirn-windows further down relies on it.
    env.set("TMPDIR", tmp.path().string());
    // Start-up passes the folder it believes in; the answer must not depend on it.
    register_builtins(dispatcher, shell, "/home/someone/.local/share/com.vaun.mirn.windows");
  }

  Answer call(const std::string& name, const std::string& args = "{}", const std::string& label = "doc-1") {
    std::optional<Answer> got;
    dispatcher.dispatch(Request{name, label, "application/json", Bytes(args.begin(), args.end()), {}},
                        [&](Answer a) { got = std::move(a); });
    EXPECT_TRUE(got.has_value()) << name;
    return got.value_or(Answer::refused("no answer"));
  }
};

TEST(OpenableUrl, OnlyWebMailAndTelephone) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://example.org/x", true},
      {"HTTP://example.org", true},
      {"mailto:a@b.c", true},
      {"tel:+441234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://x", false},
      {"mirn://app/index.html", false},
      {"https:", false},
      {"http:/x", false},
      {"notes.md", false},
      {"", false},
      {"mailto:", false},
      {"data:text/html,x", false},
      // A web address needs a host; a port is digits.
      {"http:///x", false},
      {"https://", false},
      {"http://user@/x", false},
      {"http://:80/x", false},
      {"http://host:80/x", true},
      {"http://host:8a/", false},
      {"http://[::1]:8080/", true},
      {"http://[]/", false},
      {"https://a.b?q#f", true},
      // Nothing that reads other than it looks.
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"https://x.org/\x01", false},
      {"https://x.org/\x7F", false},
      // A telephone number is digits with the usual marks.
      {"tel:+44 1234", false},
      {"tel:+44-(0)1234.5", true},
      {"tel:abc", false},
      {"tel:", false},
      {"tel:+", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.ok) << c.url;
}

TEST_F(Fixture, OpenUrlRefusesOtherSchemesWithoutTouchingTheDesktop) {
  Answer refused = call("shell:open_url", R"({"url":"file:///etc/passwd"})");
  EXPECT_EQ(refused.kind, Answer::Kind::Error);
  EXPECT_EQ(refused.text, "Mirn opens only web, mail and telephone addresses.");
  EXPECT_TRUE(shell.urls.empty());
  EXPECT_EQ(call("shell:open_url", R"({"url":"https://example.org"})").kind, Answer::Kind::Json);
  // Makes the recording shell report failure, so the next call passes the address check and fails
  // on the desktop's side, with a different sentence.
  shell.url_result = false;
  EXPECT_EQ(call("shell:open_url", R"({"url":"mailto:a@b.c"})").text, "The link could not be opened.");
  // The mail address is listed although opening it failed, because it was handed to the shell; the
  // file address is missing because it was stopped before that.
  EXPECT_EQ(shell.urls, (std::vector<std::string>{"https://example.org", "mailto:a@b.c"}));
}

// The recording shell has no window for doc-9. Setting its title still answers success and leaves
// no record, since a window may close while a call is on its way. window_state has facts to
// return, so for the same label it answers an error instead.
TEST_F(Fixture, WindowCallsActOnTheCallerAndIgnoreAGoneWindow) {
  EXPECT_EQ(call("shell:set_title", R"({"title":"● a.md - Mirn"})").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:set_title", R"({"title":"x"})", "doc-9").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:set_size", R"({"width":900,"height":700})").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:set_size", R"({"width":-5,"height":700})").kind, Answer::Kind::Error);
  // No larger than any screen; nothing that is not a number.
  EXPECT_EQ(call("shell:set_size", R"({"width":50000,"height":20000.5})").kind, Answer::Kind::Json);
  // Zero with either sign, 0.5 and -1e300 are refused. The range has to be judged on the double
  // itself: in C++, converting a value such as -1e300 to an int is undefined.
  for (const char* bad : {R"({"width":-0.0,"height":700})", R"({"width":900,"height":-1e300})",
                          R"({"width":0,"height":700})", R"({"width":900,"height":0.5})"})
    EXPECT_EQ(call("shell:set_size", bad).text, "That window size cannot be set.") << bad;
  EXPECT_EQ(call("shell:set_fullscreen", R"({"on":true})").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:close").kind, Answer::Kind::Json);
  // The exact list also proves what is absent: neither the title for doc-9 nor any refused size
  // reached the shell.
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"title doc-1 ● a.md - Mirn", "size 900x700", "size 16384x16384",
                                                   "fullscreen on", "close doc-1"}));
  Answer state = call("shell:window_state");
  // This width is the recording shell's own and does not follow the sizes set above.
  EXPECT_EQ(state.json["width"], 860);
  EXPECT_EQ(call("shell:window_state", "{}", "doc-9").text, "This window has closed.");
  // Closing and destroying differ: after shell:close the window still answered window_state, while
  // after shell:destroy it is gone.
  EXPECT_EQ(call("shell:destroy").kind, Answer::Kind::Json);
  EXPECT_FALSE(shell.has_window("doc-1"));
}

TEST_F(Fixture, ApplicationFacts) {
  Answer info = call("shell:app_info");
  EXPECT_EQ(info.json.dump(), R"({"name":"Mirn","version":"0.1.0","identifier":"com.vaun.mirn.windows"})");
}

// About names the folder drafts and copies really go to, also when HOME is
// unset or empty and they go to the private fallback.
TEST_F(Fixture, TheApplicationDataFolderIsTheOneInUse) {
  const std::string t = tmp.path().string();
  struct Case {
    // No value unsets the variable, and an empty string sets it to nothing; the last two rows show
    // that both lead to the fallback. XDG_DATA_HOME wins over HOME, and only HOME gets
    // .local/share added.
    std::optional<std::string> xdg, home;
    std::string want;
  } cases[] = {
      {t + "/xdg", t + "/home", t + "/xdg/com.vaun.mirn.windows"},
      {std::nullopt, t + "/home", t + "/home/.local/share/com.vaun.mirn.windows"},
      {std::nullopt, std::nullopt, t + "/mirn-windows"},
      {"", "", t + "/mirn-windows"},
  };
  for (const auto& c : cases) {
    c.xdg ? env.set("XDG_DATA_HOME", *c.xdg) : env.unset("XDG_DATA_HOME");
    c.home ? env.set("HOME", *c.home) : env.unset("HOME");
    // The environment changes after SetUp has registered the commands, so the answer must be
    // worked out at each call and not kept from registration.
    EXPECT_EQ(call("shell:app_data_dir").json, Json(c.want)) << c.want;
    EXPECT_EQ(c.want, data_folder().string());
  }
}

// The model holds each kind of entry once, so one call covers the parsing of all of them.
TEST_F(Fixture, MenusArriveParsedAndMalformedOnesAreRefused) {
  const char* model = R"({"menu":[
    {"kind":"submenu","text":"&File","items":[
      {"kind":"item","id":"file.save","text":"&Save","accelerator":"Ctrl+S"},
      {"kind":"separator"},
      {"kind":"check","id":"view.focus","text":"Focus","checked":true,"enabled":false},
      {"kind":"radio","id":"view.read","text":"Read","checked":true}]}]})";
  // The checks that stop the test come before the indexing, which would read past the end of an
  // empty menu.
  ASSERT_EQ(call("shell:set_menu", model).kind, Answer::Kind::Json);
  ASSERT_EQ(shell.menu.size(), 1u);
  const MenuItem& file = shell.menu[0];
  EXPECT_EQ(file.kind, MenuItem::Kind::Submenu);
  ASSERT_EQ(file.items.size(), 4u);
  EXPECT_EQ(file.items[0].id, "file.save");
  EXPECT_EQ(file.items[0].accelerator, "Ctrl+S");
  EXPECT_EQ(file.items[1].kind, MenuItem::Kind::Separator);
  EXPECT_TRUE(file.items[2].checked);
  EXPECT_FALSE(file.items[2].enabled);
  EXPECT_EQ(file.items[3].kind, MenuItem::Kind::Radio);
  EXPECT_TRUE(file.items[3].checked);

  // In turn: an unknown kind, a submenu without items, an enabled that is not a boolean, and an
  // entry that is not an object. One bad entry refuses the whole menu.
  for (const char* bad : {R"({"menu":[{"kind":"wheel"}]})", R"({"menu":[{"kind":"submenu","text":"x"}]})",
                          R"({"menu":[{"kind":"item","enabled":"yes"}]})", R"({"menu":[3]})"}) {
    Answer a = call("shell:set_menu", bad);
    EXPECT_EQ(a.text, "Mirn received a menu it cannot show.") << bad;
  }

  // An update must tell a key that was left out from one that was sent: checked changes to false,
  // while enabled is not mentioned and has to stay untouched.
  ASSERT_EQ(call("shell:update_menu_item", R"({"id":"view.focus","checked":false,"accelerator":null})").kind,
            Answer::Kind::Json);
  ASSERT_EQ(shell.changes.size(), 1u);
  EXPECT_EQ(shell.changes[0].second.checked, false);
  // Two optionals, one inside the other: the outer one says that the key was sent, and the empty
  // inner one says that its value was null.
  EXPECT_TRUE(shell.changes[0].second.accelerator.has_value());
  EXPECT_FALSE(shell.changes[0].second.accelerator->has_value());
  EXPECT_FALSE(shell.changes[0].second.enabled.has_value());
}

// Every item becomes a native widget: a menu is at most four levels deep
// and 2,000 items in all, for the menu bar and popups alike.
TEST_F(Fixture, MenusBeyondTheirBoundsAreRefused) {
  // The leaf counts as a level, so the loop starts at 1: nested(4) is a leaf inside three
  // submenus, the deepest menu allowed, and nested(5) has four around it.
  auto nested = [](int levels) {
    Json item = {{"kind", "item"}, {"id", "leaf"}, {"text", "Leaf"}};
    for (int i = 1; i < levels; ++i) item = {{"kind", "submenu"}, {"text", "Level"}, {"items", Json::array({item})}};
    return item;
  };
  auto flat = [](std::size_t count) {
    Json items = Json::array();
    for (std::size_t i = 0; i < count; ++i) items.push_back({{"kind", "item"}, {"id", std::to_string(i)}});
    return items;
  };
  // 1,999 items inside one submenu: 2,000 in all.
  Json full = Json::array({{{"kind", "submenu"}, {"text", "All"}, {"items", flat(1999)}}});
  // The submenu counts as well: 1 + 2,000 = 2,001, one over the bound. The flat list of 2,001
  // shows that the total matters even without nesting.
  Json over = Json::array({{{"kind", "submenu"}, {"text", "All"}, {"items", flat(2000)}}});
  struct Case {
    Json menu;
    bool shown;
  } cases[] = {
      {Json::array({nested(4)}), true},
      {Json::array({nested(5)}), false},
      {full, true},
      {over, false},
      {flat(2001), false},
  };
  for (const auto& c : cases) {
    for (const char* command : {"shell:set_menu", "shell:popup_menu"}) {
      // The popup needs x and y; the menu bar accepts the same arguments with those two to spare,
      // so one body serves both commands.
      const Json args = {{"menu", c.menu}, {"x", 1}, {"y", 2}};
      std::optional<Answer> got;
      const std::string body = args.dump();
      dispatcher.dispatch(Request{command, "doc-1", "application/json", Bytes(body.begin(), body.end()), {}},
                          [&](Answer a) { got = std::move(a); });
      if (c.shown) {
        // An accepted popup has no answer yet, as nobody has chosen, so an empty result also
        // passes. A refusal has to be there at once.
        EXPECT_TRUE(!got || got->kind == Answer::Kind::Json) << command;
      } else {
        ASSERT_TRUE(got) << command;
        EXPECT_EQ(got->text, "Mirn received a menu too large to show.") << command;
      }
    }
  }
}

TEST_F(Fixture, PopupAnswersWhenTheUserChooses) {
  std::optional<Answer> got;
  std::string args = R"({"menu":[{"kind":"item","id":"a","text":"A"}],"x":10,"y":20})";
  dispatcher.dispatch(Request{"shell:popup_menu", "doc-1", "application/json", Bytes(args.begin(), args.end()), {}},
                      [&](Answer a) { got = std::move(a); });
  EXPECT_FALSE(got);
  ASSERT_TRUE(shell.pending_popup);
  // Plays the user's choice through the callback the shell kept. The answer is written to got by
  // reference, so got has to outlive the popup.
  shell.pending_popup("a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->json, Json("a"));
}

}  // namespace
}  // namespace mirn
