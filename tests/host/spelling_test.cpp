// Spelling through the channel with the real Enchant and the dictionaries
// installed here (hunspell en_US, en_GB and de_DE). The user's own word
// lists go to a private configuration folder, made before Enchant starts.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "bridge/bridge.h"
#include "bridge/spelling_commands.h"
#include "files_support.h"
#include "platform/posix/enchant_speller.h"

namespace mirn {
namespace {

using testing_files::read_file;
using testing_files::TempDir;

// Points at the folder that main owns, and is set before the first test runs.
TempDir* config_home = nullptr;

// One start of the program as far as spelling goes: its own pool, dispatcher and speller, with the
// commands registered. The pool stands before the dispatcher because members are built in the
// order they are declared.
struct Channel {
  BlockingPool pool{2};
  Dispatcher dispatcher{pool};
  platform::EnchantSpeller speller;
  Channel() { register_spelling_commands(dispatcher, speller); }

  // Sends the arguments as the bytes of a JSON body and blocks until the first reply. The counter
  // keeps a second reply from setting the promise again, which would throw, and lets the check
  // below report it instead.
  Answer call(const std::string& name, const Json& args) {
    const std::string body = args.dump();
    std::promise<Answer> p;
    std::atomic<int> replies{0};
    dispatcher.dispatch(Request{name, "doc-1", "application/json", Bytes(body.begin(), body.end()), {}}, [&](Answer a) {
      if (replies++ == 0) p.set_value(std::move(a));
    });
    Answer a = p.get_future().get();
    EXPECT_EQ(replies.load(), 1);
    return a;
  }
  // For calls that must succeed: any other kind of answer fails the test and shows its text.
  Json json(const std::string& name, const Json& args) {
    Answer a = call(name, args);
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << " " << args.dump() << ": " << a.text;
    return a.json;
  }
  Json misspelt(const std::string& language, const Json& words) {
    return json("spelling_check", {{"language", language}, {"words", words}});
  }
};

TEST(Spelling, TheInstalledDictionariesAreListedOnceEachInOrder) {
  Channel c;
  const Json got = c.json("spelling_languages", Json::object());
  const auto languages = got.at("languages").get<std::vector<std::string>>();
  // Other installed dictionaries do no harm: these three must be among the languages, not be all
  // of them.
  for (const char* tag : {"de_DE", "en_GB", "en_US"})
    EXPECT_NE(std::find(languages.begin(), languages.end(), tag), languages.end()) << tag << " in " << got.dump();
  EXPECT_TRUE(std::is_sorted(languages.begin(), languages.end())) << got.dump();
  // adjacent_find sees only neighbours, so it proves that no tag comes twice only together with
  // the sorted order checked above.
  EXPECT_EQ(std::adjacent_find(languages.begin(), languages.end()), languages.end()) << got.dump();
  ASSERT_TRUE(got.at("desktop").is_string()) << got.dump();
  EXPECT_NE(std::find(languages.begin(), languages.end(), got.at("desktop").get<std::string>()), languages.end());
}

TEST(Spelling, EachLanguageFindsItsOwnMisspeltWordsOnceInTheOrderAsked) {
  Channel c;
  // "wrold" stands here twice and must be reported once, at its first place. The two forms of
  // "don't", with a straight and a curved apostrophe, are separate words: English takes both,
  // German reports both.
  const Json words = {"The", "wrold", "colour", "color", "Teh", "wrold", "organise", "Haus", "don't", "don\u2019t"};
  const struct {
    const char* language;
    Json misspelt;
  } cases[] = {
      {"en_US", {"wrold", "colour", "Teh", "organise", "Haus"}},
      {"en_GB", {"wrold", "color", "Teh", "Haus"}},
      {"de_DE", {"The", "wrold", "colour", "color", "Teh", "organise", "don't", "don\u2019t"}},
  };
  // JSON arrays compare in order, so a right set of words in the wrong order fails too.
  for (const auto& k : cases) EXPECT_EQ(c.misspelt(k.language, words), k.misspelt) << k.language;
  EXPECT_EQ(c.misspelt("de_DE", {"Straße", "Gemütlichkeit", "Strase"}), Json({"Strase"}));
  // No words is a valid question with an empty answer, not an error.
  EXPECT_EQ(c.misspelt("en_US", Json::array()), Json::array());
}

TEST(Spelling, SuggestionsAreOtherWordsTheDictionaryTakes) {
  Channel c;
  const Json got = c.json("spelling_suggest", {{"language", "en_US"}, {"word", "wrold"}});
  ASSERT_TRUE(got.is_array());
  EXPECT_NE(std::find(got.begin(), got.end(), Json("world")), got.end()) << got.dump();
  EXPECT_LE(got.size(), kSpellingSuggestions);
  // Feeds the suggestions back as a check: none of them may be misspelt in the same dictionary.
  EXPECT_EQ(c.misspelt("en_US", got), Json::array()) << got.dump();
  // A right word is not offered to itself.
  const Json right = c.json("spelling_suggest", {{"language", "en_US"}, {"word", "world"}});
  EXPECT_EQ(std::find(right.begin(), right.end(), Json("world")), right.end()) << right.dump();
}

TEST(Spelling, AddToDictionaryWritesTheUsersWordListOfThatLanguage) {
  Channel c;
  const std::string word = "Mirnwise";
  // The word must be unknown at first. All tests share one configuration folder, so no other test
  // may add this word.
  ASSERT_EQ(c.misspelt("en_US", {word}), Json({word}));
  EXPECT_EQ(c.call("spelling_add", {{"language", "en_US"}, {"word", word}}).kind, Answer::Kind::Json);
  EXPECT_EQ(c.misspelt("en_US", {word, "wrold"}), Json({"wrold"}));
  // The word went into the American list only, so British English still reports it.
  EXPECT_EQ(c.misspelt("en_GB", {word}), Json({word}));
  // The list lies under the folder that main put into XDG_CONFIG_HOME, in a file named after the
  // language.
  const auto list = config_home->path() / "enchant" / "en_US.dic";
  ASSERT_TRUE(std::filesystem::exists(list)) << list;
  EXPECT_NE(read_file(list).find(word + "\n"), std::string::npos) << read_file(list);
  // A second start of the program reads it back.
  Channel later;
  // This channel has a speller of its own that never saw the add, so it can know the word only
  // from what was stored.
  EXPECT_EQ(later.misspelt("en_US", {word}), Json::array());
}

TEST(Spelling, BadCallsAreRefusedWithASentenceAndWriteNothing) {
  Channel c;
  const std::string not_a_word = "Mirn checks the spelling of single words up to 100 letters long.";
  const std::string no_language = "Mirn has no dictionary for that language.";
  std::string hundred, hundred_and_one;
  // Makes 100 letters in 200 bytes, so a limit that counted bytes would wrongly refuse it.
  for (int i = 0; i < 100; ++i) hundred += "\xC3\xA4";  // ä, two bytes each
  hundred_and_one = hundred + "a";
  // One word more than a batch may hold; each word by itself is fine.
  const Json too_many(std::vector<std::string>(kSpellingBatchWords + 1, "word"));
  const struct {
    const char* name;
    Json args;
    std::string sentence;
  } cases[] = {
      {"spelling_check",
       {{"language", "en_US"}, {"words", too_many}},
       "Mirn checks the spelling of up to 4,096 words at a time."},
      {"spelling_check", {{"language", "en_US"}, {"words", {"fine", 42}}}, not_a_word},
      {"spelling_check", {{"language", "en_US"}, {"words", {"fine", ""}}}, not_a_word},
      {"spelling_check", {{"language", "en_US"}, {"words", {"two words"}}}, not_a_word},
      {"spelling_check", {{"language", "en_US"}, {"words", {"tab\there"}}}, not_a_word},
      {"spelling_check", {{"language", "en_US"}, {"words", {hundred_and_one}}}, not_a_word},
      {"spelling_check",
       {{"language", "xx_YY"}, {"words", {"word"}}},
       "There is no dictionary for xx_YY on this computer."},
      {"spelling_check", {{"language", "../../etc/passwd"}, {"words", {"word"}}}, no_language},
      {"spelling_check", {{"language", ""}, {"words", {"word"}}}, no_language},
      {"spelling_suggest", {{"language", "en_US"}, {"word", "a\nb"}}, not_a_word},
      {"spelling_suggest", {{"language", "de"}, {"word", "Haus"}}, "There is no dictionary for de on this computer."},
      {"spelling_add", {{"language", "en_US"}, {"word", "Zzyzxq zzyzxq"}}, not_a_word},
      {"spelling_add", {{"language", "en_US"}, {"word", hundred_and_one}}, not_a_word},
      {"spelling_add",
       {{"language", "xx_YY"}, {"word", "Zzyzxq"}},
       "There is no dictionary for xx_YY on this computer."},
  };
  // Each of these calls is well formed but asks for something that cannot be done, so it gets an
  // Error with a sentence for the user. The arguments are cut to 120 characters in messages
  // because the oversized batch would flood the output.
  for (const auto& k : cases) {
    Answer a = c.call(k.name, k.args);
    EXPECT_EQ(a.kind, Answer::Kind::Error) << k.name << " " << k.args.dump().substr(0, 120);
    EXPECT_EQ(a.text, k.sentence) << k.name << " " << k.args.dump().substr(0, 120);
  }
  // Arguments of the wrong kind never reach the dictionaries.
  for (const Json& args : {Json{{"language", "en_US"}}, Json{{"language", "en_US"}, {"words", "word"}}})
    EXPECT_EQ(c.call("spelling_check", args).kind, Answer::Kind::Refused) << args.dump();
  // Exactly 100 letters are still checked, and found misspelt, which fixes the limit from its
  // other side.
  EXPECT_EQ(c.misspelt("en_US", {hundred}), Json({hundred}));
  // Had one of the refused adds stored this word in the American list, it would no longer be
  // misspelt.
  EXPECT_EQ(c.misspelt("en_US", {"Zzyzxq"}), Json({"Zzyzxq"}));
}

// Beyond blanks and controls, the refused cases are a no-break space, a delete character, a
// character cut short, an overlong form, an encoded surrogate, a value past U+10FFFF and a leading
// byte order mark. An emoji passes, since being a word here does not mean consisting of letters.
TEST(Spelling, AWordIsValidUtf8WithoutBlanksOrControls) {
  const struct {
    std::string text;
    bool word;
  } cases[] = {
      {"word", true},
      {"don\u2019t", true},
      {"Stra\xC3\x9F"
       "e",
       true},
      {"\xF0\x9F\x98\x80", true},
      {"", false},
      {"a b", false},
      {"a\xC2\xA0"
       "b",
       false},
      {"a\x7F", false},
      {"\xC3", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xEF\xBB\xBFword", false},
  };
  for (const auto& k : cases) EXPECT_EQ(is_checkable_word(k.text), k.word) << k.text;
}

}  // namespace
}  // namespace mirn

// Enchant finds the user's word lists through GLib, which reads the
// configuration folder once: it is set before any test runs.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Lives until main returns, so the folder outlasts every test that reads through config_home.
  mirn::testing_files::TempDir config("mirn-spelling");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  mirn::config_home = &config;
  return RUN_ALL_TESTS();
}
