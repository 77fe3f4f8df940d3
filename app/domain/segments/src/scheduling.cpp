// How selections and prefetches reach the one segment worker: a foreground
// request supersedes older ones, a prefetch replaces the background queue.
#include "base/logging.h"
#include "domain_segments/service.h"
#include "service_state.h"

namespace orvane::domain::segments {

// Blocks the calling thread until the embeddings or a failure for this side is known. The failure
// memo and the store are asked first; only a miss in both hands work to worker_loop through a
// reply channel.
Result<SharedEmbeddings, SegmentFailure> request_segment_embeddings(SegmentService& service,
                                                                    FileKey key,
                                                                    const SegmentFileInfo& info,
                                                                    Side side,
                                                                    std::uint64_t generation) {
  auto& s = service.state();
  auto fail = [side](OutcomeKind kind) {
    return unexpected(SegmentFailure{failure_for(kind, side), side});
  };
  {
    std::lock_guard lock(s.memo_mutex);
    auto it = s.memo.find({key.file_id, key.library_id, info.pooled_hash});
    if (it != s.memo.end()) return fail(it->second);
  }
  // The store is read before the worker check, so stored results are still served when the thread
  // could not be started.
  if (auto cached = segments_store_get(service.store(), info)) {
    return std::make_shared<const SegmentEmbeddings>(std::move(*cached));
  }
  if (!service.worker_started()) return fail(OutcomeKind::InferFailed);

  auto channel = std::make_shared<ReplyChannel>();
  // Waiters pushed out below are collected here and answered after the work lock is released.
  std::vector<Waiter> dropped;
  {
    std::lock_guard lock(s.work);
    // Only a strictly newer pending request supersedes this one. The seed and target requests of
    // one selection share a generation, so neither counts as older than the other.
    const bool superseded = s.pending && s.pending->generation > generation;
    bool take_over = !superseded;
    // A foreground job in flight blocks a takeover only if a newer generation wants it; a
    // background job never does.
    if (s.in_flight && s.in_flight->foreground)
      take_over = take_over && s.in_flight->highest_generation <= generation;
    if (take_over) {
      std::erase_if(s.queue, [&](const QueueItem& q) { return q.key == key; });
      if (s.in_flight && s.in_flight->key == key) {
        auto& job = *s.in_flight;
        // Withdraws an earlier cancellation. If the computation has already stopped because of it,
        // worker_loop sees the lowered flag and runs the job again.
        job.cancel->store(false);
        job.waiters.push_back(channel);
        // From here on a prefetch can no longer cancel this job.
        job.foreground = true;
        job.highest_generation = std::max(job.highest_generation, generation);
        if (s.pending) dropped = std::move(s.pending->waiters);
        s.pending.reset();
      } else {
        if (s.in_flight) s.in_flight->cancel->store(true);
        if (s.pending && s.pending->key == key) {
          s.pending->waiters.push_back(channel);
          s.pending->generation = std::max(s.pending->generation, generation);
        } else {
          // There is one pending slot. If generation 4 waits for file A and generation 5 asks for
          // file B, A's waiters are answered Cancelled and B takes the slot.
          if (s.pending) dropped = std::move(s.pending->waiters);
          s.pending = PendingJob{key, info, generation, {channel}};
        }
      }
    } else if (s.pending && s.pending->key == key) {
      // An older request may still share work that is due anyway, but it does not raise the
      // generation or change what runs next.
      s.pending->waiters.push_back(channel);
    } else if (s.in_flight && s.in_flight->key == key) {
      s.in_flight->waiters.push_back(channel);
    } else {
      // The reply is kept in the channel, so the wait below returns at once.
      channel->send(OutcomeKind::Cancelled);
    }
  }
  s.wake.notify_all();
  answer_all(dropped, OutcomeKind::Cancelled);

  // Also gives up when the worker has ended, which is noticed within about a second. The channel
  // is shared, so a late answer after a timeout still has a valid place to go.
  auto reply = channel->wait(service.times().reply_limit, [&] { return !s.worker_alive.load(); });
  if (!reply) {
    logging::record(logging::Level::Warn, kLog, "類似区間: 計算が実行されませんでした",
                    {{"key", debug_text(key)}});
    return fail(OutcomeKind::InferFailed);
  }
  if (auto* value = std::get_if<SharedEmbeddings>(&*reply)) return *value;
  return fail(std::get<OutcomeKind>(*reply));
}

// Replaces the background queue with the seed followed by the targets, without waiting for any
// result. Does nothing until a first selection has set feature_used.
void prefetch_similar_segments(SegmentService& service, FileKey seed,
                               const std::vector<FileKey>& targets) {
  if (!service.feature_used().load()) return;
  auto& s = service.state();
  std::vector<FileKey> keys;
  keys.push_back(seed);
  for (const auto& t : targets)
    if (std::find(keys.begin(), keys.end(), t) == keys.end()) keys.push_back(t);

  std::vector<QueueItem> items;
  for (const auto& key : keys) {
    // Read before resolving, so that a purge during the lookup leaves an outdated number in the
    // item and store_result refuses to write its result.
    const std::uint64_t purge = service.purge_generation().load();
    auto info = service.host().resolve_key(key.file_id, key.library_id);
    if (info) {
      info->purge_generation = purge;
      items.push_back({key, std::move(*info)});
      continue;
    }
    bool first;
    {
      std::lock_guard lock(s.unresolvable_mutex);
      // insert reports true only for a key not seen before, which limits the warning to one per
      // file.
      first = s.unresolvable.insert(key).second;
    }
    if (first) {
      const std::string error = info.error().kind == SegmentResolveError::Kind::NotAnalyzed
                                    ? std::string("NotAnalyzed")
                                    : "Unavailable(" + info.error().reason + ")";
      logging::record(logging::Level::Warn, kLog,
                      "類似区間の先読み: ファイルを解決できないため計算しません "
                      "(同じファイルでは以後記録しません)",
                      {{"key", debug_text(key)}, {"error", error}});
    }
  }

  {
    std::lock_guard lock(s.work);
    bool covered = false;
    if (s.in_flight) {
      auto& job = *s.in_flight;
      const bool listed = std::any_of(items.begin(), items.end(),
                                      [&](const QueueItem& q) { return q.key == job.key; });
      if (listed) {
        // The running prefetch is wanted again, so its cancellation is withdrawn, unless a
        // foreground job is waiting for the worker.
        if (!job.foreground && !s.pending) job.cancel->store(false);
      } else if (!job.foreground) {
        job.cancel->store(true);
      }
      // A job already told to stop does not count as covering its file; that file is queued again
      // below.
      covered = !job.cancel->load();
    }
    std::deque<QueueItem> queue;
    for (auto& item : items) {
      if (covered && item.key == s.in_flight->key) continue;
      if (s.pending && item.key == s.pending->key) continue;
      if (std::any_of(queue.begin(), queue.end(),
                      [&](const QueueItem& q) { return q.key == item.key; }))
        continue;
      queue.push_back(std::move(item));
    }
    // Old entries are dropped without notice, as queue items carry no waiters.
    s.queue = std::move(queue);
  }
  s.wake.notify_all();
}

}  // namespace orvane::domain::segments
