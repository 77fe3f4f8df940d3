/*
 * Hands wakes to the worker as one flag, not a count: three wakes during a cycle bring one more
 * cycle, and a close outranks a wake still pending.
 */
#include "domain_similarity/worker_signal.h"

namespace orvane::domain::similarity {

void SimilarityWorkerSignal::wake() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_ = true;
  }
  changed_.notify_one();
}

bool SimilarityWorkerSignal::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return pending_ || closed_; });
  if (closed_) return false;
  pending_ = false;  // every wake queued so far is served by this cycle
  return true;
}

SimilarityWorkerSignal::Waited SimilarityWorkerSignal::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Tests the flags before sleeping, so an earlier wake returns at once; false means the limit
  // passed with neither set.
  const bool woken = changed_.wait_for(lock, limit, [&] { return pending_ || closed_; });
  if (closed_) return Waited::Closed;
  if (!woken) return Waited::TimedOut;
  pending_ = false;
  return Waited::Woken;
}

void SimilarityWorkerSignal::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Wakes every waiter, since closed_ stays set and each must return.
  changed_.notify_all();
}

bool SimilarityWorkerSignal::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool SimilarityWorkerSignal::pending() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

}  // namespace orvane::domain::similarity
