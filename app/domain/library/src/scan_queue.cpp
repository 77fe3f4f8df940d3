// The scan queue and its worker loop.
#include "domain_library/scan_queue.h"

#include <algorithm>

#include "base/logging.h"

namespace orvane::domain::library {
namespace {
// Wake-ups carry no data; a burst of requests collapses into one pass.
constexpr std::size_t kWakeCapacity = 1024;
}  // namespace

// A job leaves the jobs list when it starts, so the running id has to be checked as well. Call
// this on state reached through lock().
bool ScanQueueState::holds(std::uint32_t library_id) const {
  if (running == library_id) return true;
  return std::any_of(jobs.begin(), jobs.end(),
                     [&](const ScanJob& j) { return j.library_id == library_id; });
}

ScanQueue::ScanQueue() : wake_(std::make_shared<BoundedChannel<Wake>>(kWakeCapacity)) {}

PoisonableMutex<ScanQueueState>::Guard ScanQueue::lock() {
  auto guard = state_.lock_ignoring_poison();
  if (state_.is_poisoned()) {
    logging::record(logging::Level::Error, "orvane::commands::library",
                    "ScanQueue Mutex poisoned; recovering inner state");
  }
  return guard;
}

// A full channel may refuse the wake-up without loss, because the wake-ups already waiting make
// the worker look at the jobs list anyway.
void ScanQueue::wake() { (void)wake_->try_send(Wake{}); }

void ScanQueue::close() { wake_->close(); }

void ScanQueue::run_worker(const std::function<void(ScanJob&)>& run_job) {
  while (wake_->receive()) {
    while (wake_->try_receive()) {
    }
    for (;;) {
      ScanJob job;
      {
        auto state = lock();
        // Once the channel is closed no further job is taken, even if some are still queued.
        if (state->jobs.empty() || wake_->is_closed()) break;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
        // Set under the same lock as the pop, so no other thread sees the job as neither queued
        // nor running.
        state->running = job.library_id;
      }
      // Runs without the lock, so requests and cancels can reach the queue during a long scan.
      run_job(job);
      {
        auto state = lock();
        state->running.reset();
        // Cleared together with running, so a cancel meant for this job can't stop the next one.
        state->cancel_running = false;
      }
      job.progress = nullptr;  // releases the request's channel
    }
  }
}

}  // namespace orvane::domain::library
