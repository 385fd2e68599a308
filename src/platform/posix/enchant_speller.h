#pragma once

#include <map>
#include <mutex>

#include "bridge/spelling_commands.h"

typedef struct str_enchant_broker EnchantBroker;
typedef struct str_enchant_dict EnchantDict;

namespace mirn::platform {

// The desktop's dictionaries through Enchant (hunspell, aspell, nuspell), and
// the user's own word lists Enchant keeps under $XDG_CONFIG_HOME/enchant.
// The broker starts at the first call, not with the program.
class EnchantSpeller final : public Speller {
 public:
  EnchantSpeller() = default;
  ~EnchantSpeller() override;
  EnchantSpeller(const EnchantSpeller&) = delete;
  EnchantSpeller& operator=(const EnchantSpeller&) = delete;

  std::vector<std::string> languages() override;
  std::optional<std::string> desktop_language() override;
  std::optional<std::vector<bool>> check(const std::string& language, const std::vector<std::string>& words) override;
  std::optional<std::vector<std::string>> suggest(const std::string& language, const std::string& word) override;
  bool add(const std::string& language, const std::string& word) override;

 private:
  // Under the lock: Enchant's broker and dictionaries are not for two threads at once.
  EnchantBroker* broker();
  EnchantDict* dictionary(const std::string& language);
  std::vector<std::string> list_languages();

  std::mutex mutex_;
  EnchantBroker* broker_ = nullptr;
  std::map<std::string, EnchantDict*> dictionaries_;
};

}  // namespace mirn::platform
