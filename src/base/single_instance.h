#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mirn {

// What a second launch passes to the running process.
struct Handover {
  std::string cwd;
  std::vector<std::string> args;  // without the program name
  std::string startup_id;         // the desktop's launch feedback id, if any
};

// One running process per user, keyed by the application identifier.
class SingleInstance {
 public:
  enum class Role { First, HandedOver, Failed };

  virtual ~SingleInstance() = default;
  // Takes the lock, or hands `mine` to the process that holds it.
  virtual Role acquire(const Handover& mine) = 0;
  // After `First`: calls `received` (on a thread of its own) for every hand-over.
  virtual void listen(std::function<void(Handover)> received) = 0;
  virtual void release() = 0;
  // Why the last acquire failed.
  virtual std::string problem() const = 0;
};

}  // namespace mirn
