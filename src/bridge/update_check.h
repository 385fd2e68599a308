#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/records.h"
#include "bridge/bridge.h"

namespace mirn {

// Tests point the check at their own server. The host override is a bare
// "host" or "host:port"; scheme and path stay fixed. The CA file, when named,
// replaces the system certificate store for this check.
inline constexpr const char* kUpdateHostVariable = "MIRN_UPDATE_HOST";
inline constexpr const char* kUpdateCaFileVariable = "MIRN_UPDATE_CA_FILE";

inline constexpr const char* kUpdatePath = "/mirn-windows-version.json";
inline constexpr long kUpdateTimeLimitMs = 8000;
inline constexpr std::size_t kUpdateBodyLimit = 64 * 1024;

// The numbers of a version text, or nothing when the text is not a version.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);

// Negative, zero or positive; the shorter list counts as padded with zeros.
int compare_versions(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// True only when both texts are versions and `offered` is strictly greater.
bool is_newer_version(std::string_view offered, std::string_view running);

// Reads a fetched version document: the offer when it names a newer version
// than `running`, otherwise nothing.
std::optional<UpdateInfo> read_version_document(std::string_view body, std::string_view running);

// The address the check fetches, honouring the host override.
std::string update_address();

// One HTTPS fetch: the body of a 2xx answer within the limits, following
// only HTTPS redirects; anything else gives nothing. The platform gives it.
struct HttpsRequest {
  std::string address;
  std::size_t body_limit;
  long time_limit_ms;
  const char* ca_file;  // replaces the system's certificates when given
};
using HttpsGet = std::function<std::optional<std::string>(const HttpsRequest&)>;

// Fetches and reads the version document; every failure gives nothing.
std::optional<UpdateInfo> check_update(const HttpsGet& get);

// One check for every window of the process: windows that ask while a
// check runs, or within `fresh` after it, get its answer instead of asking
// the server again.
class SharedUpdateCheck {
 public:
  using Check = std::function<std::optional<UpdateInfo>()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  SharedUpdateCheck(Check check, std::chrono::steady_clock::duration fresh,
                    Clock clock = std::chrono::steady_clock::now);
  std::optional<UpdateInfo> get();

 private:
  Check check_;
  std::chrono::steady_clock::duration fresh_;
  Clock clock_;
  std::mutex mutex_;
  std::shared_future<std::optional<UpdateInfo>> last_;
  std::chrono::steady_clock::time_point at_{};
};

void register_update_command(Dispatcher& dispatcher, HttpsGet get);

}  // namespace mirn
