/*
 * Fetches a small JSON document and turns it into an offer when it names a newer version than the
 * running one. check_update builds the address, fetches through the platform's HttpsGet and hands
 * the body to read_version_document, where a malformed document ends as no offer.
 * SharedUpdateCheck puts that fetch behind one shared future: the caller that finds no fresh
 * answer runs it, and others wait for its result.
 */
#include "bridge/update_check.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "base/app_info.h"
#include "files/identity.h"

namespace mirn {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::optional<std::uint64_t> decimal(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the sum would wrap: 1844674407370955161 may still take a
    // 5, which gives UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A host override may name only a host and port: nothing that could change
// the scheme, the path or add credentials.
bool is_plain_host(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
              c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // A suffix is dropped, not compared: "v1.4.0-beta" reads as 1, 4, 0 and so equals "1.4.0".
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  while (true) {
    size_t dot = text.find('.');
    // An empty part is refused, so "1..2" and "1." are not versions.
    auto number = decimal(text.substr(0, dot));
    if (!number) return std::nullopt;
    parts.push_back(*number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

int compare_versions(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  size_t n = std::max(a.size(), b.size());
  // Parts compare as numbers, so 1.10 is above 1.9, and a missing part reads as 0, so 1.4 equals
  // 1.4.0.
  for (size_t i = 0; i < n; ++i) {
    std::uint64_t x = i < a.size() ? a[i] : 0;
    std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool is_newer_version(std::string_view offered, std::string_view running) {
  auto a = parse_version(offered);
  auto b = parse_version(running);
  return a && b && compare_versions(*a, *b) > 0;
}

std::optional<UpdateInfo> read_version_document(std::string_view body, std::string_view running) {
  if (body.size() > kUpdateBodyLimit || !is_valid_utf8(body)) return std::nullopt;
  // The last argument turns exceptions off; a syntax error gives a discarded value instead.
  Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return std::nullopt;
  std::string offered = version->get<std::string>();
  if (!is_newer_version(offered, running)) return std::nullopt;
  std::string url = app::kHomePage;
  auto given = doc.find("url");
  if (given != doc.end() && given->is_string() && given->get_ref<const std::string&>().starts_with("https://"))
    url = given->get<std::string>();
  return UpdateInfo{std::move(offered), std::move(url)};
}

std::string update_address() {
  std::string host = app::kUpdateHost;
  // An override that is not a plain host is ignored, and the built-in host stays.
  if (const char* over = std::getenv(kUpdateHostVariable); over && is_plain_host(over)) host = over;
  return "https://" + host + kUpdatePath;
}

std::optional<UpdateInfo> check_update(const HttpsGet& get) {
  const char* ca = std::getenv(kUpdateCaFileVariable);
  auto body = get(HttpsRequest{update_address(), kUpdateBodyLimit, kUpdateTimeLimitMs, ca && *ca ? ca : nullptr});
  if (!body) return std::nullopt;
  return read_version_document(*body, app::kVersion);
}

SharedUpdateCheck::SharedUpdateCheck(Check check, std::chrono::steady_clock::duration fresh, Clock clock)
    : check_(std::move(check)), fresh_(fresh), clock_(std::move(clock)) {}

std::optional<UpdateInfo> SharedUpdateCheck::get() {
  std::promise<std::optional<UpdateInfo>> mine;
  std::shared_future<std::optional<UpdateInfo>> answer;
  bool asks = false;
  {
    // The lock covers only the choice of who asks; the fetch runs outside it, so other callers
    // wait on the future and not on the mutex.
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // The period runs from the start of a check, and an empty answer is kept too: with 12 hours, a
    // failure at hour 0 still answers at hour 11, and hour 12 asks again.
    if (!last_.valid() || now - at_ >= fresh_) {
      last_ = mine.get_future().share();
      at_ = now;
      asks = true;
    }
    answer = last_;
  }
  if (asks) {
    std::optional<UpdateInfo> found;
    // The promise must get a value even when the check throws, or the callers sharing the future
    // would receive a broken promise error.
    try {
      found = check_();
    } catch (...) {
      found = std::nullopt;
    }
    mine.set_value(std::move(found));
  }
  return answer.get();
}

void register_update_command(Dispatcher& dispatcher, HttpsGet get) {
  // Windows that boot together would each ask; the page asks once a day.
  auto shared =
      std::make_shared<SharedUpdateCheck>([get = std::move(get)] { return check_update(get); }, std::chrono::hours(12));
  dispatcher.add_deferred("check_update", {}, "No update check.", [shared](Call&) {
    auto info = shared->get();
    return info ? Answer::of(to_json(*info)) : Answer::null();
  });
}

}  // namespace mirn
