/*
 * Keeps a waiting flag and a worker signal under one mutex, and wakes the signal only while the
 * flag is set.
 */
#include "domain_similarity/model_wait.h"

namespace orvane::domain::similarity {

void ModelWait::set_analysis(SimilarityWorkerSignal* signal) {
  std::lock_guard lock(mutex_);
  signal_ = signal;
}

void ModelWait::set_waiting(bool waiting) {
  std::lock_guard lock(mutex_);
  waiting_ = waiting;
}

bool ModelWait::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool ModelWait::wake_if_waiting() {
  std::lock_guard lock(mutex_);
  if (!waiting_ || signal_ == nullptr) return false;
  // Woken under the mutex, so once set_analysis has swapped the signal, the old one is no longer
  // touched here.
  signal_->wake();
  return true;
}

}  // namespace orvane::domain::similarity
