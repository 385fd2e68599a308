#pragma once

#include <stdexcept>

namespace mirn {

// A failure the user reads: one complete English sentence, passed on unchanged.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace mirn
