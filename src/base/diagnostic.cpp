#include "base/diagnostic.h"

#include <cstdio>
#include <mutex>

namespace mirn {

void diagnostic(std::string_view line) {
  // Lines from several threads stay whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace mirn
