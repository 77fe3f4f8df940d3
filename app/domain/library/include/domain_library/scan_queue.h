#pragma once
// The program's one scan queue: requests wait in arrival order, a single
// worker thread runs them one after the other, and a library is never queued
// twice nor queued while its scan runs.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "base/channel.h"
#include "base/poisonable_mutex.h"
#include "domain_library/scan_progress.h"

namespace orvane::domain::library {

// One queued request.
struct ScanJob {
  std::uint32_t library_id = 0;
  ProgressChannel progress;
  bool new_registration = false;  // the request's deleteOnCancel
  bool ucs_autotag = false;       // never with full_scan
  bool full_scan = false;
  bool resume_full = false;  // full scan continuing one that never finished
  // The user's rescan, asked and answered: files deleted from the library's
  // folder (or missing from a copy put in its place) leave the catalogue
  // however many they are. Without it (a scan taken up again at the start)
  // such removals are held as the real-time updates hold them.
  bool confirm_removals = false;
  // The request found the catalogue held by another program and could not
  // write the "scan_pending" marker: the job writes it before anything else.
  bool owes_pending_mark = false;
};

struct ScanQueueState {
  std::deque<ScanJob> jobs;
  std::optional<std::uint32_t> running;
  // Asks the running job to stop before it starts scanning.
  bool cancel_running = false;

  // Whether the library is running or waiting.
  bool holds(std::uint32_t library_id) const;
};

class ScanQueue {
 public:
  ScanQueue();

  // The queue state; a lock left by a failed holder is taken over with its
  // contents and logged. Hold it only for short steps.
  PoisonableMutex<ScanQueueState>::Guard lock();

  // Wakes the worker. Never blocks; a wake-up lost to a full channel is
  // harmless since the worker empties the queue on every wake-up.
  void wake();
  // Stops the worker after the job it runs (exit).
  void close();

  // The worker's body: runs every queued job through `run_job`, in arrival
  // order, until close(). Runs on the worker thread only.
  void run_worker(const std::function<void(ScanJob&)>& run_job);

 private:
  struct Wake {};
  PoisonableMutex<ScanQueueState> state_;
  std::shared_ptr<BoundedChannel<Wake>> wake_;
};

}  // namespace orvane::domain::library
