#include <gtest/gtest.h>

#include <future>

#include "main/builtins.h"
#include "recording_shell.h"

namespace mirn {
namespace {

struct Fixture : ::testing::Test {
  BlockingPool pool{1};
  Dispatcher dispatcher{pool};
  RecordingShell shell;
  void SetUp() override { register_builtins(dispatcher, shell, "/data/com.vaun.mirn.windows"); }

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
      {"https://example.org/x", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
      {"tel:+441234", true},           {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"ftp://x", false},              {"mirn://app/index.html", false}, {"https:", false},
      {"http:/x", false},              {"notes.md", false},           {"", false},
      {"mailto:", false},              {"data:text/html,x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.ok) << c.url;
}

TEST_F(Fixture, OpenUrlRefusesOtherSchemesWithoutTouchingTheDesktop) {
  Answer refused = call("shell:open_url", R"({"url":"file:///etc/passwd"})");
  EXPECT_EQ(refused.kind, Answer::Kind::Error);
  EXPECT_EQ(refused.text, "Mirn opens only web, mail and telephone addresses.");
  EXPECT_TRUE(shell.urls.empty());
  EXPECT_EQ(call("shell:open_url", R"({"url":"https://example.org"})").kind, Answer::Kind::Json);
  shell.url_result = false;
  EXPECT_EQ(call("shell:open_url", R"({"url":"mailto:a@b.c"})").text, "The link could not be opened.");
  EXPECT_EQ(shell.urls, (std::vector<std::string>{"https://example.org", "mailto:a@b.c"}));
}

TEST_F(Fixture, WindowCallsActOnTheCallerAndIgnoreAGoneWindow) {
  EXPECT_EQ(call("shell:set_title", R"({"title":"● a.md - Mirn"})").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:set_title", R"({"title":"x"})", "doc-9").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:set_size", R"({"width":900,"height":700})").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:set_size", R"({"width":-5,"height":700})").kind, Answer::Kind::Error);
  EXPECT_EQ(call("shell:set_fullscreen", R"({"on":true})").kind, Answer::Kind::Json);
  EXPECT_EQ(call("shell:close").kind, Answer::Kind::Json);
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"title doc-1 ● a.md - Mirn", "size 900x700", "fullscreen on",
                                                   "close doc-1"}));
  Answer state = call("shell:window_state");
  EXPECT_EQ(state.json["width"], 860);
  EXPECT_EQ(call("shell:window_state", "{}", "doc-9").text, "This window has closed.");
  EXPECT_EQ(call("shell:destroy").kind, Answer::Kind::Json);
  EXPECT_FALSE(shell.has_window("doc-1"));
}

TEST_F(Fixture, ApplicationFacts) {
  Answer info = call("shell:app_info");
  EXPECT_EQ(info.json.dump(), R"({"name":"Mirn","version":"0.1.0","identifier":"com.vaun.mirn.windows"})");
  EXPECT_EQ(call("shell:app_data_dir").json, Json("/data/com.vaun.mirn.windows"));
}

TEST_F(Fixture, MenusArriveParsedAndMalformedOnesAreRefused) {
  const char* model = R"({"menu":[
    {"kind":"submenu","text":"&File","items":[
      {"kind":"item","id":"file.save","text":"&Save","accelerator":"Ctrl+S"},
      {"kind":"separator"},
      {"kind":"check","id":"view.focus","text":"Focus","checked":true,"enabled":false}]}]})";
  ASSERT_EQ(call("shell:set_menu", model).kind, Answer::Kind::Json);
  ASSERT_EQ(shell.menu.size(), 1u);
  const MenuItem& file = shell.menu[0];
  EXPECT_EQ(file.kind, MenuItem::Kind::Submenu);
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(file.items[0].id, "file.save");
  EXPECT_EQ(file.items[0].accelerator, "Ctrl+S");
  EXPECT_EQ(file.items[1].kind, MenuItem::Kind::Separator);
  EXPECT_TRUE(file.items[2].checked);
  EXPECT_FALSE(file.items[2].enabled);

  for (const char* bad : {R"({"menu":[{"kind":"wheel"}]})", R"({"menu":[{"kind":"submenu","text":"x"}]})",
                          R"({"menu":[{"kind":"item","enabled":"yes"}]})", R"({"menu":[3]})"}) {
    Answer a = call("shell:set_menu", bad);
    EXPECT_EQ(a.text, "Mirn received a menu it cannot show.") << bad;
  }

  ASSERT_EQ(call("shell:update_menu_item", R"({"id":"view.focus","checked":false,"accelerator":null})").kind,
            Answer::Kind::Json);
  ASSERT_EQ(shell.changes.size(), 1u);
  EXPECT_EQ(shell.changes[0].second.checked, false);
  EXPECT_TRUE(shell.changes[0].second.accelerator.has_value());
  EXPECT_FALSE(shell.changes[0].second.accelerator->has_value());
  EXPECT_FALSE(shell.changes[0].second.enabled.has_value());
}

TEST_F(Fixture, PopupAnswersWhenTheUserChooses) {
  std::optional<Answer> got;
  std::string args = R"({"menu":[{"kind":"item","id":"a","text":"A"}],"x":10,"y":20})";
  dispatcher.dispatch(Request{"shell:popup_menu", "doc-1", "application/json", Bytes(args.begin(), args.end()), {}},
                      [&](Answer a) { got = std::move(a); });
  EXPECT_FALSE(got);
  ASSERT_TRUE(shell.pending_popup);
  shell.pending_popup("a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->json, Json("a"));
}

}  // namespace
}  // namespace mirn
