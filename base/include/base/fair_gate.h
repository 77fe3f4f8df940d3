#pragma once
// A reader/writer gate in which a waiting writer goes before readers that
// arrive after it. std::shared_mutex does not promise that order, and a
// stream of readers must not starve a clear or a swap. Never take the shared
// side twice on one thread: a writer waiting in between would deadlock it.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace orvane {

class FairGate {
 public:
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();
  void lock();
  // Completes the Lockable shape std::unique_lock expects; the program never
  // tries, a test seam sees with it whether a writer could enter.
  bool try_lock();
  void unlock();
  // Test seam: how many shared holders wait now, so a test can wait until a
  // reader has queued behind a writer.
  std::uint32_t readers_waiting();

 private:
  std::mutex mutex_;
  std::condition_variable readers_cv_;
  std::condition_variable writers_cv_;
  std::uint32_t active_readers_ = 0;
  std::uint32_t waiting_writers_ = 0;
  std::uint32_t waiting_readers_ = 0;
  bool writer_active_ = false;
};

// RAII holders, usable with std::shared_lock / std::unique_lock as well.
class SharedGateGuard {
 public:
  explicit SharedGateGuard(FairGate& gate) : gate_(gate) { gate_.lock_shared(); }
  ~SharedGateGuard() { gate_.unlock_shared(); }
  SharedGateGuard(const SharedGateGuard&) = delete;
  SharedGateGuard& operator=(const SharedGateGuard&) = delete;

 private:
  FairGate& gate_;
};

class ExclusiveGateGuard {
 public:
  explicit ExclusiveGateGuard(FairGate& gate) : gate_(gate) { gate_.lock(); }
  ~ExclusiveGateGuard() { gate_.unlock(); }
  ExclusiveGateGuard(const ExclusiveGateGuard&) = delete;
  ExclusiveGateGuard& operator=(const ExclusiveGateGuard&) = delete;

 private:
  FairGate& gate_;
};

}  // namespace orvane
