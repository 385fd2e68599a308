/*
 * Fetches one HTTPS address into a string within a size and a time limit. Each call has its own
 * curl handle and Body. curl passes arriving bytes to collect, which gathers them in the Body
 * until the limit would be passed. An option that cannot be set, a failed transfer, an overlong
 * body or a status outside 200 to 299 gives nullopt, so a caller never sees a partial body.
 */
#include "platform/posix/https_get.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/app_info.h"

namespace mirn::platform {

namespace {

struct Body {
  std::string text;
  std::size_t limit;
  bool too_long = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t n = size * count;
  // A body of exactly the limit passes. With a limit of 10 and 8 bytes held, a chunk of 3 makes 11
  // and is refused whole.
  if (body->text.size() + n > body->limit) {
    body->too_long = true;
    return 0;  // anything short of n makes curl stop with a write error
  }
  body->text.append(data, n);
  return n;
}

// Threads arriving together wait in call_once until the one initialisation is finished, so no
// handle is made before it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> https_get(const HttpsRequest& request) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::nullopt;
  CURL* h = curl.get();
  Body body{{}, request.body_limit};
  bool ok = curl_easy_setopt(h, CURLOPT_URL, request.address.c_str()) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_USERAGENT, app::kName) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.time_limit_ms) == CURLE_OK &&
            // Worker threads: time-outs must not rely on signals.
            curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.body_limit)) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &body) == CURLE_OK;
  // Without a ca_file, curl's default certificate store stays in use.
  if (ok && request.ca_file) ok = curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file) == CURLE_OK;
  if (!ok) return std::nullopt;
  if (curl_easy_perform(h) != CURLE_OK || body.too_long) return std::nullopt;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // FAILONERROR already fails statuses from 400 up; this also refuses those below 200 and the 3xx
  // ones that were not followed.
  if (status < 200 || status > 299) return std::nullopt;
  return std::move(body.text);
}

}  // namespace mirn::platform
