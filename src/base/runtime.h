#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirn {

// The pool of blocking workers that deferred commands hand their file,
// dialog and network work to. A task that never got to run is still called,
// with `cancelled` true, so that its caller is answered.
class BlockingPool {
 public:
  using Task = std::function<void(bool cancelled)>;

  explicit BlockingPool(unsigned workers);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void submit(Task task);
  // Stops taking work; tasks still queued are called cancelled.
  void shutdown();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mirn
