#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge.h"

namespace mirn {

// The desktop's spelling dictionaries, as the platform reaches them. Called
// from any worker; the platform takes the calls in turn.
class Speller {
 public:
  virtual ~Speller() = default;
  // The languages that have a dictionary here ("de_DE", "en_US"), sorted, each once.
  virtual std::vector<std::string> languages() = 0;
  // The installed language nearest the desktop's own, or nothing when none is installed.
  virtual std::optional<std::string> desktop_language() = 0;
  // For each word, whether the language's dictionary takes it; nothing when
  // the language has no dictionary here.
  virtual std::optional<std::vector<bool>> check(const std::string& language,
                                                 const std::vector<std::string>& words) = 0;
  virtual std::optional<std::vector<std::string>> suggest(const std::string& language, const std::string& word) = 0;
  // Into the user's own word list for the language; false when that failed.
  virtual bool add(const std::string& language, const std::string& word) = 0;
};

// A batch is what a screen or two of prose holds, many times over.
inline constexpr std::size_t kSpellingBatchWords = 4096;
inline constexpr std::size_t kSpellingWordLetters = 100;
inline constexpr std::size_t kSpellingSuggestions = 8;

// Whether a text is one word the dictionaries can be asked about: UTF-8, no
// blanks or control characters, 1 to kSpellingWordLetters characters.
bool is_checkable_word(const std::string& word);

// spelling_languages, spelling_check, spelling_suggest and spelling_add,
// all on workers: a dictionary loads, and suggestions take a while.
void register_spelling_commands(Dispatcher& dispatcher, Speller& speller);

}  // namespace mirn
