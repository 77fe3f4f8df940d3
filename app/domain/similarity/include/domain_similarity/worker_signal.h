#pragma once
// The wake-up channel of the background analysis worker. Any number of wakes
// sent while the worker is busy cost one further cycle; a wake never blocks.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::domain::similarity {

class SimilarityWorkerSignal {
 public:
  // Asks for one more cycle. Any thread; never blocks for long.
  void wake();
  // Blocks until a wake arrives or the channel is closed; takes every wake
  // queued at that moment. False once closed. The worker thread only.
  bool wait();
  // As wait(), but returns after `limit` when no wake comes.
  enum class Waited { Woken, TimedOut, Closed };
  Waited wait_for(std::chrono::milliseconds limit);
  // Ends the worker at its next wait (the exit callback). Any thread.
  void close();
  bool closed() const;
  // A wake sent and not yet taken by a wait.
  bool pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;
  bool closed_ = false;
};

}  // namespace orvane::domain::similarity
