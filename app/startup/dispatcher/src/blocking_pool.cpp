/*
 * Runs posted jobs on threads started as needed: post queues a job and wakes a thread, serve takes
 * jobs in order, and join returns once the queue is empty and the threads have ended.
 */
#include "blocking_pool.h"

#include "base/logging.h"

namespace orvane::commands {

BlockingPool::~BlockingPool() { join(); }

void BlockingPool::join() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Done without the lock, since the threads need it to take the remaining jobs and to leave.
  threads_.clear();  // joins
}

void BlockingPool::post(std::function<void()> job) {
  bool run_here = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // One idle thread and two queued jobs start another thread.
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
      auto started = NamedThread::spawn("orvane-blocking", [this] { serve(); });
      if (started) {
        threads_.push_back(std::move(*started));
      } else if (threads_.empty()) {
        // Without any thread the job would never run: run it on the caller.
        logging::warn("orvane::commands", "待機用スレッドを起こせません error={}", started.error().message);
        run_here = true;
      }
    }
  }
  if (run_here) {
    std::function<void()> mine;
    {
      std::lock_guard lock(mutex_);
      mine = std::move(jobs_.back());
      jobs_.pop_back();
    }
    mine();
    return;
  }
  wake_.notify_one();
}

void BlockingPool::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping with nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so others can post and serve.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace orvane::commands
