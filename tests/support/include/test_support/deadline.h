#pragma once
// Waits with a deadline for concurrency tests. A regression that leaves a
// thread stuck must fail the test that caused it, with a message, at once:
// not as a time-out of the whole run minutes later.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>
#include <thread>

#include "test_support/patience.h"

namespace orvane::testing {

inline const std::chrono::seconds kConcurrencyDeadline = patient(std::chrono::seconds(20));

// Returns once `done` is ready. Past `limit` the test fails with `what` and the
// process ends: a thread that never finishes cannot be joined, and the
// variables it uses would go out of scope under it.
template <typename T>
void require_within(const std::future<T>& done, std::string_view what,
                    std::chrono::milliseconds limit = kConcurrencyDeadline) {
  if (done.wait_for(limit) == std::future_status::ready) return;
  ADD_FAILURE() << "no progress within " << limit.count() << " ms: " << what;
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

// Polls `ready` until it holds; past `limit` the test fails with `what` and the
// process ends, as above (threads of the test may be stuck in a gate).
template <typename F>
void require_eventually(F ready, std::string_view what, std::chrono::milliseconds limit = kConcurrencyDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "not reached within " << limit.count() << " ms: " << what;
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::this_thread::yield();
  }
}

// Runs `body` on a new thread; `join_within` then waits for it with a deadline.
class DeadlineThread {
 public:
  template <typename F>
  explicit DeadlineThread(F body) {
    std::packaged_task<void()> task(std::move(body));
    done_ = task.get_future();
    thread_ = std::thread(std::move(task));
  }
  ~DeadlineThread() {
    if (thread_.joinable()) thread_.join();
  }
  void join_within(std::string_view what, std::chrono::milliseconds limit = kConcurrencyDeadline) {
    require_within(done_, what, limit);
    thread_.join();
  }

 private:
  std::future<void> done_;
  std::thread thread_;
};

}  // namespace orvane::testing
