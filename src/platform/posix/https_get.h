#pragma once

#include <optional>
#include <string>

#include "bridge/update_check.h"

namespace mirn::platform {

// The HTTPS client, through libcurl: certificates checked, HTTPS only, the
// body limit and time limit kept.
std::optional<std::string> https_get(const HttpsRequest& request);

}  // namespace mirn::platform
