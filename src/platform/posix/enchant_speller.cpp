/*
 * Answers spelling questions through Enchant, with one broker opened on first need and a cache of
 * the dictionaries already loaded. The public calls lock the mutex and then go through the private
 * helpers, which take no lock themselves, so a helper may run only while its caller holds it. A
 * language without an installed dictionary gives an empty optional, or false when adding a word.
 */
#include "platform/posix/enchant_speller.h"

#include <enchant.h>
#include <glib.h>

#include <algorithm>

namespace mirn::platform {

// Dictionaries belong to the broker that issued them, so they are freed before it.
EnchantSpeller::~EnchantSpeller() {
  if (!broker_) return;
  for (auto& [language, dict] : dictionaries_)
    if (dict) enchant_broker_free_dict(broker_, dict);
  enchant_broker_free(broker_);
}

EnchantBroker* EnchantSpeller::broker() {
  if (!broker_) broker_ = enchant_broker_init();
  return broker_;
}

EnchantDict* EnchantSpeller::dictionary(const std::string& language) {
  // A cached dictionary is returned without listing the installed ones again.
  if (auto it = dictionaries_.find(language); it != dictionaries_.end()) return it->second;
  EnchantBroker* b = broker();
  // Only a dictionary of that very name: Enchant would otherwise give
  // "de" for "de_CH", whose words are not all the same.
  EnchantDict* dict = nullptr;
  if (b) {
    const auto installed = list_languages();
    if (std::binary_search(installed.begin(), installed.end(), language))
      dict = enchant_broker_request_dict(b, language.c_str());
  }
  // A missing dictionary is looked for again next time: one may be installed meanwhile.
  if (dict) dictionaries_[language] = dict;
  return dict;
}

std::vector<std::string> EnchantSpeller::list_languages() {
  std::vector<std::string> out;
  EnchantBroker* b = broker();
  if (!b) return out;
  enchant_broker_list_dicts(
      b,
      [](const char* tag, const char*, const char*, const char*, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(tag);
      },
      &out);
  // Several Enchant providers can offer the same tag; the binary searches elsewhere also rely on
  // this order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> EnchantSpeller::languages() {
  std::lock_guard lock(mutex_);
  return list_languages();
}

std::optional<std::string> EnchantSpeller::desktop_language() {
  std::lock_guard lock(mutex_);
  const auto installed = list_languages();
  if (installed.empty()) return std::nullopt;
  const auto has = [&](const std::string& tag) { return std::binary_search(installed.begin(), installed.end(), tag); };
  // The locale's names, most particular first ("de_CH.UTF-8", "de_CH", "de", "C").
  std::vector<std::string> wanted;
  for (const gchar* const* name = g_get_language_names(); *name; ++name) {
    std::string tag(*name);
    // Cuts encoding and modifier: "de_CH.UTF-8" becomes "de_CH". Without either, the whole name
    // stays.
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.size() < 2 || tag == "C" || tag == "POSIX") continue;
    if (has(tag)) return tag;
    // Kept in the locale's order for the second pass. With only "de_CH" and "en_US" installed,
    // "de_AT" is not found, leaves "de" here, and ends at "de_CH".
    wanted.push_back(tag.substr(0, tag.find('_')));
  }
  // A language the desktop names in another region: its first dictionary.
  for (const auto& language : wanted)
    for (const auto& tag : installed)
      if (tag == language || tag.starts_with(language + "_")) return tag;
  if (has("en_US")) return "en_US";
  // The list was found not empty above, so there is a first entry.
  return installed.front();
}

std::optional<std::vector<bool>> EnchantSpeller::check(const std::string& language,
                                                       const std::vector<std::string>& words) {
  std::lock_guard lock(mutex_);
  EnchantDict* dict = dictionary(language);
  if (!dict) return std::nullopt;
  std::vector<bool> right;
  // One entry per word, in the order given. Enchant answers 0 for a known word and a positive
  // number for an unknown one.
  right.reserve(words.size());
  // Negative is Enchant's own failure: the word is left unmarked.
  for (const auto& word : words) right.push_back(enchant_dict_check(dict, word.data(), word.size()) <= 0);
  return right;
}

std::optional<std::vector<std::string>> EnchantSpeller::suggest(const std::string& language, const std::string& word) {
  std::lock_guard lock(mutex_);
  EnchantDict* dict = dictionary(language);
  if (!dict) return std::nullopt;
  std::vector<std::string> out;
  size_t count = 0;
  char** list = enchant_dict_suggest(dict, word.data(), word.size(), &count);
  // A null list leaves the result empty, which differs from the missing optional of an absent
  // dictionary.
  for (size_t i = 0; list && i < count; ++i) out.emplace_back(list[i]);
  if (list) enchant_dict_free_string_list(dict, list);
  return out;
}

bool EnchantSpeller::add(const std::string& language, const std::string& word) {
  std::lock_guard lock(mutex_);
  EnchantDict* dict = dictionary(language);
  if (!dict) return false;
  enchant_dict_add(dict, word.data(), word.size());
  // Adding returns nothing itself, so success is read back from the dictionary: no error, and the
  // word now counts as added.
  return !enchant_dict_get_error(dict) && enchant_dict_is_added(dict, word.data(), word.size()) == 1;
}

}  // namespace mirn::platform
