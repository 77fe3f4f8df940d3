/*
 * A shared/exclusive lock made of counters under one mutex, with separate condition variables for
 * readers and writers. A waiting writer holds back new readers, so a stream of them cannot starve
 * it. The last reader out wakes one writer; a leaving writer wakes the next writer, or all readers
 * when none waits.
 */
#include "base/fair_gate.h"

namespace orvane {

void FairGate::lock_shared() {
  std::unique_lock lock(mutex_);
  ++waiting_readers_;
  readers_cv_.wait(lock, [&] { return !writer_active_ && waiting_writers_ == 0; });
  --waiting_readers_;
  ++active_readers_;
}

bool FairGate::try_lock_shared() {
  std::lock_guard lock(mutex_);
  if (writer_active_ || waiting_writers_ > 0) return false;
  ++active_readers_;
  return true;
}

void FairGate::unlock_shared() {
  std::lock_guard lock(mutex_);
  if (--active_readers_ == 0) writers_cv_.notify_one();
}

void FairGate::lock() {
  std::unique_lock lock(mutex_);
  ++waiting_writers_;
  writers_cv_.wait(lock, [&] { return !writer_active_ && active_readers_ == 0; });
  --waiting_writers_;
  writer_active_ = true;
}

// Looks only at holders, so it may pass writers already waiting.
bool FairGate::try_lock() {
  std::lock_guard lock(mutex_);
  if (writer_active_ || active_readers_ > 0) return false;
  writer_active_ = true;
  return true;
}

void FairGate::unlock() {
  std::lock_guard lock(mutex_);
  writer_active_ = false;
  if (waiting_writers_ > 0) {
    writers_cv_.notify_one();
  } else {
    readers_cv_.notify_all();
  }
}

std::uint32_t FairGate::readers_waiting() {
  std::lock_guard lock(mutex_);
  return waiting_readers_;
}

}  // namespace orvane
