#pragma once
// The work state of the segment service: the pending foreground job, the job
// in flight, the prefetch queue and the reply channels between them.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "base/named_thread.h"
#include "domain_segments/compute.h"
#include "domain_segments/service.h"

namespace orvane::domain::segments {

// One answer, sent once; a waiter that gave up simply never reads it.
class ReplyChannel {
 public:
  void send(JobReply reply) {
    {
      std::lock_guard lock(mutex_);
      if (reply_) return;
      reply_ = std::move(reply);
    }
    ready_.notify_all();
  }
  // The answer, or nothing when `limit` passed first or `give_up` said so
  // (checked about once a second).
  template <typename GiveUp>
  std::optional<JobReply> wait(std::chrono::milliseconds limit, GiveUp give_up) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    while (!reply_) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until || give_up()) return std::nullopt;
      ready_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(until - now,
                                                                          std::chrono::seconds(1)));
    }
    return reply_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<JobReply> reply_;
};
using Waiter = std::shared_ptr<ReplyChannel>;

struct PendingJob {
  FileKey key;
  SegmentFileInfo info;
  std::uint64_t generation = 0;
  std::vector<Waiter> waiters;
};

struct InFlightJob {
  FileKey key;
  SegmentFileInfo info;
  std::vector<Waiter> waiters;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t highest_generation = 0;
  bool foreground = false;
};

struct QueueItem {
  FileKey key;
  SegmentFileInfo info;
};

inline void answer_all(const std::vector<Waiter>& waiters, const JobReply& reply) {
  for (const auto& w : waiters) w->send(reply);
}

struct SegmentService::State {
  std::mutex work;
  std::condition_variable wake;
  std::optional<PendingJob> pending;
  std::optional<InFlightJob> in_flight;
  std::deque<QueueItem> queue;
  bool stop = false;

  std::mutex memo_mutex;
  std::map<std::tuple<std::int64_t, std::uint32_t, std::uint64_t>, OutcomeKind> memo;

  std::mutex unresolvable_mutex;
  std::set<FileKey> unresolvable;

  mutable std::mutex config_mutex;
  SegmentServiceConfig config;

  std::atomic<bool> worker_alive{false};
  NamedThread worker;
  SessionSlot slot;  // the worker's alone
};

}  // namespace orvane::domain::segments
