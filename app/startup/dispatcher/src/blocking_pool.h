#pragma once
// Threads for command bodies that wait (for a turn, a permit or a whole-file
// decode): they grow with the work up to a cap, so a few waiting bodies never
// take the command workers that every other window command needs.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/named_thread.h"

namespace orvane::commands {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}
  ~BlockingPool();
  // Runs every job already posted, then joins the threads. Posting after it
  // is not allowed.
  void join();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Starts a thread when every one is busy and the cap allows; else queues.
  void post(std::function<void()> job);

 private:
  void serve();

  const std::size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<NamedThread> threads_;
};

}  // namespace orvane::commands
