/*
 * Registers the spelling commands and checks their arguments before the platform's speller sees
 * them. A language must look like a dictionary name, and a word must pass is_checkable_word, which
 * decodes the UTF-8 one code point at a time. Refusals leave as CommandError with a sentence for
 * the user, and a speller that returns nothing for a language becomes the sentence about a missing
 * dictionary. The command lambdas hold a bare pointer to the speller, so it must outlive them.
 */
#include "bridge/spelling_commands.h"

#include <set>

namespace mirn {

namespace {

constexpr const char* kNotAWord = "Mirn checks the spelling of single words up to 100 letters long.";
constexpr const char* kTooMany = "Mirn checks the spelling of up to 4,096 words at a time.";
constexpr const char* kNoSuchLanguage = "Mirn has no dictionary for that language.";

// The code point at `at`, moving past it; nothing for bytes that are not UTF-8.
std::optional<char32_t> next_code_point(const std::string& s, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The caller must keep `at` below the size of the text; it stays where it was when nothing is
  // returned.
  const unsigned char lead = byte(at);
  std::size_t length;
  char32_t cp;
  // Leads from 0x80 to 0xC1 and above 0xF4 fall through to the refusal: they are continuation
  // bytes, could only start overlong forms, or lie past Unicode's end.
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 3 * 64 + 0x29 =
    // 0xE9.
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode's end are not UTF-8.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // The table is indexed by length: 0xE0 0x80 0x80 decodes to 0, below the 0x800 that three bytes
  // must reach.
  if (cp < kLeast[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return std::nullopt;
  at += length;
  return cp;
}

// Beyond ASCII this takes in DEL, the C1 controls, the no-break space, Unicode's other spaces and
// separators, and the byte order mark.
bool is_blank_or_control(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0)) return true;
  return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// "en_US", "de-CH", "sr_Latn_RS": letters, digits and joiners, as dictionaries are named.
bool is_language_tag(const std::string& tag) {
  if (tag.empty() || tag.size() > 32) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(tag.front())) return false;
  // Only ASCII passes, so a tag holds no slash, dot or blank by the time it reaches the speller or
  // a message.
  for (char c : tag)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  return true;
}

std::string language_of(const Call& c) {
  const std::string language = c.text("language");
  if (!is_language_tag(language)) throw CommandError(kNoSuchLanguage);
  return language;
}

std::string word_of(const Call& c) {
  std::string word = c.text("word");
  if (!is_checkable_word(word)) throw CommandError(kNotAWord);
  return word;
}

CommandError no_dictionary(const std::string& language) {
  return CommandError("There is no dictionary for " + language + " on this computer.");
}

}  // namespace

bool is_checkable_word(const std::string& word) {
  std::size_t letters = 0;
  for (std::size_t at = 0; at < word.size();) {
    const auto cp = next_code_point(word, at);
    // The limit counts code points, not bytes or visible characters: an "e" followed by a
    // combining accent counts as two.
    if (!cp || is_blank_or_control(*cp) || ++letters > kSpellingWordLetters) return false;
  }
  return letters > 0;
}

void register_spelling_commands(Dispatcher& d, Speller& speller) {
  Speller* s = &speller;

  d.add_deferred("spelling_languages", {}, "Mirn could not list the spelling dictionaries.", [s](Call&) {
    Json j;
    j["languages"] = s->languages();
    const auto desktop = s->desktop_language();
    // With no installed language to name, the page gets an explicit null rather than a missing
    // key.
    j["desktop"] = desktop ? Json(*desktop) : Json(nullptr);
    return Answer::of(j);
  });

  // Answers the misspelt words among those asked, each once, in the order asked.
  d.add_deferred("spelling_check", {{"language", Arg::Text}, {"words", Arg::Array}},
                 "Mirn could not check the spelling.", [s](Call& c) {
                   const std::string language = language_of(c);
                   const Json& list = c.value("words");
                   // Counts the list as sent, before repeats are dropped.
                   if (list.size() > kSpellingBatchWords) throw CommandError(kTooMany);
                   std::vector<std::string> words;
                   std::set<std::string, std::less<>> seen;
                   for (const auto& item : list) {
                     // One item that is not a checkable word refuses the whole batch, before the
                     // speller is called.
                     if (!item.is_string() || !is_checkable_word(item.get_ref<const std::string&>()))
                       throw CommandError(kNotAWord);
                     // The insert tells whether the word is new: "teh", "cat", "teh" leaves "teh",
                     // "cat" in `words`.
                     if (seen.insert(item.get<std::string>()).second) words.push_back(item.get<std::string>());
                   }
                   const auto right = s->check(language, words);
                   if (!right) throw no_dictionary(language);
                   Json misspelt = Json::array();
                   // The flags are matched to `words` by index, so the speller must return one for
                   // each word, in the same order.
                   for (std::size_t i = 0; i < words.size(); ++i)
                     if (!(*right)[i]) misspelt.push_back(words[i]);
                   return Answer::of(misspelt);
                 });

  d.add_deferred("spelling_suggest", {{"language", Arg::Text}, {"word", Arg::Text}},
                 "Mirn could not find suggestions for that word.", [s](Call& c) {
                   const std::string language = language_of(c);
                   const std::string word = word_of(c);
                   auto suggestions = s->suggest(language, word);
                   if (!suggestions) throw no_dictionary(language);
                   Json out = Json::array();
                   for (auto& text : *suggestions) {
                     // Tested against what has been kept, so a suggestion equal to the word itself
                     // uses up none of the places.
                     if (out.size() == kSpellingSuggestions) break;
                     if (text != word) out.push_back(std::move(text));
                   }
                   return Answer::of(out);
                 });

  d.add_deferred("spelling_add", {{"language", Arg::Text}, {"word", Arg::Text}},
                 "The word could not be added to your dictionary.", [s](Call& c) {
                   const std::string language = language_of(c);
                   const std::string word = word_of(c);
                   // Whether the word is already accepted does not matter here; the call only
                   // tells a missing dictionary from a failed addition, which have different
                   // sentences.
                   if (!s->check(language, {word})) throw no_dictionary(language);
                   if (!s->add(language, word)) throw CommandError("The word could not be added to your dictionary.");
                   return Answer::null();
                 });
}

}  // namespace mirn
