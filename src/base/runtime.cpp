/*
 * Runs queued tasks on a fixed set of threads; once stopped, it calls late or still queued tasks
 * as cancelled, on the thread that submitted them or called shutdown.
 */
#include "base/runtime.h"

namespace mirn {

BlockingPool::BlockingPool(unsigned workers) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

BlockingPool::~BlockingPool() {
  shutdown();
}

void BlockingPool::submit(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      queue_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  // Called after the lock is released, so a task that submits another one does not deadlock on
  // mutex_.
  task(true);
}

void BlockingPool::shutdown() {
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
    left.swap(queue_);
    wake_.notify_all();
  }
  for (auto& task : left) task(true);
  // Joining waits for tasks already running, so a task on this pool must not call shutdown itself.
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void BlockingPool::work() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(false);
  }
}

}  // namespace mirn
