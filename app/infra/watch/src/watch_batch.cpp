/*
 * Runs one batch for a library: checks that it may run, synchronises the catalogue with the disk,
 * brings the index up to date and then notifies listeners. The refusals come before the sync:
 * absent services, a changed uuid, a busy write gate, a scan claim held elsewhere, a watch
 * switched off. The claim is held through the index update and the pruning and let go before
 * events are sent. Each exit fills a BatchResult, whose outcome tells the caller how the batch
 * ended.
 */
#include "watch/watch_batch.h"

#include <chrono>

#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/held_database.h"

namespace orvane::infra::watch {
namespace {

constexpr std::string_view kLog = "orvane::watch";
using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string id_text(std::uint32_t id) { return std::to_string(id); }

void warn(std::string_view message, logging::Fields fields) {
  logging::record(logging::Level::Warn, kLog, message, fields);
}

// Releases the scan claim on every path out of the batch.
class ClaimHolder {
 public:
  // A refused claim leaves held_ false, so the destructor then releases nothing and another
  // holder's claim stays intact.
  ClaimHolder(scan::ScanCoordinator& coordinator, std::uint32_t library_id)
      : coordinator_(coordinator), library_id_(library_id),
        held_(coordinator.claim_library_scan(library_id).has_value()) {}
  ~ClaimHolder() { release(); }
  ClaimHolder(const ClaimHolder&) = delete;
  ClaimHolder& operator=(const ClaimHolder&) = delete;
  // Clearing held_ makes a second call harmless: the batch may release early and the destructor
  // still runs afterwards.
  void release() {
    if (held_) coordinator_.release_library_scan(library_id_);
    held_ = false;
  }
  bool held() const { return held_; }

 private:
  scan::ScanCoordinator& coordinator_;
  std::uint32_t library_id_;
  bool held_;
};

// Incremental save first, then a full save, then a full rebuild.
Result<void, std::string> update_index(IndexUpdater& index, std::uint32_t id,
                                       const std::string& uuid) {
  const std::string lib = id_text(id);
  bool need_rebuild = false;
  auto incremental = index.save_library_incremental(id, uuid);
  if (incremental) {
    // A save that succeeds with false ends the work here, with no compose.
    if (!*incremental) return {};
    auto composed = index.compose_and_swap();
    if (composed) return {};
    warn("増分 compose 失敗、full rebuild にフォールバック",
         {{"library_id", lib}, {"error", composed.error()}});
    // A compose that fails after a good incremental save skips the full save and goes straight to
    // the rebuild; only a failed incremental save tries the full save.
    need_rebuild = true;
  } else {
    warn("増分 save 不成立、全量 save にフォールバック",
         {{"library_id", lib}, {"error", incremental.error()}});
  }
  if (!need_rebuild) {
    auto saved = index.save_all_libraries();
    // A failed save is carried into composed, so compose is not attempted after it and one check
    // covers both steps.
    Result<void, std::string> composed = saved ? index.compose_and_swap() : saved;
    if (composed) return {};
    warn("全量 save+compose も失敗、full rebuild にフォールバック",
         {{"library_id", lib}, {"error", composed.error()}});
  }
  auto rebuilt = index.rebuild_and_swap();
  if (!rebuilt) return unexpected("full rebuild にも失敗: " + rebuilt.error());
  // The rebuilt index is already swapped in, so a failed save here only warns and the update still
  // counts as successful.
  if (auto saved = index.save_all_libraries(); !saved) {
    warn("フォールバック後の per-library save 失敗 (次回起動は再 rebuild)", {{"error", saved.error()}});
  }
  return {};
}

}  // namespace

std::string_view batch_outcome_name(BatchOutcome outcome) {
  switch (outcome) {
    case BatchOutcome::Done: return "done";
    case BatchOutcome::Busy: return "busy";
    case BatchOutcome::Gone: return "gone";
    case BatchOutcome::Escalate: return "escalate";
    case BatchOutcome::IndexFailed: return "index-failed";
    case BatchOutcome::Failed: return "failed";
    case BatchOutcome::Held: return "held";
  }
  return "failed";
}

BatchResult run_watch_batch(const WatchContext& ctx, EngineRegistry& engines,
                            const BatchInput& input) {
  const auto started = Clock::now();
  const std::uint32_t id = input.library_id;
  BatchResult out;
  // The mark is read before the sync starts, so it cannot stand for a point later than the scan.
  // Without a matching engine it keeps its default.
  if (input.engine) {
    if (WatchEngine* e = engines.by_kind(*input.engine)) out.mark = e->batch_mark(id);
  }
  // Only a guarded batch with a non-empty folder list is scoped. Guarded with 3 folders gives
  // dirs_mode and a dirty_count of 3; the same folders in another removal mode, or an empty list,
  // give a full sync and a count of 0.
  out.dirs_mode = input.removals == RemovalMode::Guarded && input.dirty_dirs && !input.dirty_dirs->empty();
  out.dirty_count = out.dirs_mode ? input.dirty_dirs->size() : 0;
  // Returns a copy of out as it stands, so counts, timings and flags must be set before the call.
  auto finish = [&](BatchOutcome outcome, std::string reason = {}) {
    out.outcome = outcome;
    out.reason = std::move(reason);
    out.total_ms = ms_since(started);
    return out;
  };

  if (!ctx.catalogue || !ctx.syncer || !ctx.index || !ctx.coordinator || !ctx.write_gate) {
    return finish(BatchOutcome::Busy);
  }
  auto uuid = ctx.catalogue->library_uuid_by_id(id);
  if (!uuid) return finish(BatchOutcome::Failed, uuid.error());
  // The id alone is not enough: it must still carry the uuid the batch was made for, or the result
  // would be written to a different library.
  if (!*uuid || **uuid != input.uuid) return finish(BatchOutcome::Gone);

  // Only a probe: the synchronisation takes the read side itself, and taking it
  // twice in one call chain deadlocks against a writer waiting in between.
  if (!ctx.write_gate->try_lock_shared()) {
    logging::record(logging::Level::Debug, kLog, "MCP mutation 実行中 → dirty 温存で再スケジュール",
                    {{"library_id", id_text(id)}});
    return finish(BatchOutcome::Busy);
  }
  ctx.write_gate->unlock_shared();

  ClaimHolder claim(*ctx.coordinator, id);
  if (!claim.held()) {
    logging::record(logging::Level::Debug, kLog,
                    "coordinator busy (手動 scan/export/clear 中) → 再スケジュール",
                    {{"library_id", id_text(id)}});
    return finish(BatchOutcome::Busy);
  }
  auto enabled = ctx.catalogue->library_watch_enabled(id);
  if (!enabled) return finish(BatchOutcome::Failed, enabled.error());
  if (!*enabled) {
    logging::record(logging::Level::Info, kLog, "watch が OFF になっていたため差分スキャンを行わない",
                    {{"library_id", id_text(id)}});
    return finish(BatchOutcome::Gone);
  }
  logging::record(logging::Level::Debug, kLog, "watch 由来の差分スキャン開始",
                  {{"library_id", id_text(id)}, {"scoped", out.dirs_mode ? "true" : "false"}});

  const auto sync_start = Clock::now();
  // A catalogue another program holds is waited for with the gate let go,
  // and the comparison then runs again from its start.
  Result<WatchSyncCounts, SyncFailure> synced = unexpected(SyncFailure{});
  database::run_in_attempts([&] {
    // Each attempt overwrites synced, so only the last one is judged below.
    synced = out.dirs_mode ? ctx.syncer->sync_dirs(id, *input.dirty_dirs, input.repeat)
                           : ctx.syncer->sync_full(id, input.removals, input.repeat);
    // Only a plain failure whose text names a held database asks for another attempt; cancelled,
    // held and escalated results end the loop at once.
    return !synced && synced.error().kind == SyncFailure::Kind::Failed &&
           database::held_database_in(synced.error().reason).has_value();
  });
  // Covers all attempts together, including time spent between them.
  out.scan_ms = ms_since(sync_start);
  if (!synced) {
    switch (synced.error().kind) {
      case SyncFailure::Kind::Cancelled: return finish(BatchOutcome::Busy);
      case SyncFailure::Kind::Held:
        out.removal = synced.error().removal;
        out.foreign_root = synced.error().foreign_root;
        return finish(BatchOutcome::Held, synced.error().reason);
      case SyncFailure::Kind::Escalate:
        // A scoped sync can ask for a wider one. A full sync has nothing wider to fall back on, so
        // there the same result is treated as a failure.
        if (out.dirs_mode) return finish(BatchOutcome::Escalate);
        [[fallthrough]];
      case SyncFailure::Kind::Failed:
        // Another program holding the catalogue is no fault of watching: the
        // changes stay pending and are taken again once it lets go.
        if (database::held_database_in(synced.error().reason)) {
          logging::record(logging::Level::Info, kLog, "カタログが他のプログラムに保持中 → dirty 温存で再スケジュール",
                          {{"library_id", id_text(id)}, {"error", synced.error().reason}});
          return finish(BatchOutcome::Busy);
        }
        warn("watch 由来の差分スキャンに失敗",
             {{"library_id", id_text(id)}, {"error", synced.error().reason}});
        return finish(BatchOutcome::Failed, synced.error().reason);
    }
  }
  out.counts = *synced;
  // A counted batch ends with its counts: no index update, no pruning and no events. The claim is
  // released by the destructor.
  if (input.removals == RemovalMode::Counted) return finish(BatchOutcome::Done);
  out.parse_failures = out.counts.parse_failures();
  const bool changed = out.counts.changed();

  // index_retry forces the update even when this sync found no change, since catalogue changes
  // from an earlier batch may not have reached the index yet.
  if (changed || input.index_retry) {
    const auto index_start = Clock::now();
    auto updated = update_index(*ctx.index, id, input.uuid);
    out.index_ms = ms_since(index_start);
    if (!updated) {
      claim.release();
      warn("索引反映に失敗 (次バッチで索引反映のみ再試行)",
           {{"library_id", id_text(id)}, {"error", updated.error()}});
      // The catalogue is already synchronised at this point and out keeps the counts; only the
      // index work is still owed.
      return finish(BatchOutcome::IndexFailed, updated.error());
    }
  }
  // Runs for unchanged libraries too, and a failure does not alter the outcome.
  if (auto pruned = ctx.index->prune_audio_features(input.uuid); !pruned) {
    warn("孤児埋め込みの GC に失敗", {{"library_id", id_text(id)}, {"error", pruned.error()}});
  }
  claim.release();
  const auto& c = out.counts;
  logging::record(logging::Level::Debug, kLog, "watch 由来の差分スキャン完了",
                  {{"library_id", id_text(id)}, {"total", std::to_string(c.total)},
                   {"inserted", std::to_string(c.inserted())}, {"removed", std::to_string(c.removed)},
                   {"moved", std::to_string(c.moved)},
                   {"mtime_changed", std::to_string(c.mtime_changed)},
                   {"analyzed", std::to_string(c.analyzed)}, {"pending", std::to_string(c.to_analyze)},
                   {"changed", changed ? "true" : "false"}});
  if ((changed || input.index_retry) && ctx.events) {
    // Removals touch more than the library list: with 2 removed files five topics are broadcast,
    // while 5 inserted and 0 removed broadcast only "libraries".
    if (c.removed > 0) {
      ctx.events->broadcast_data_changed({"libraries", "tags", "collections", "check", "history"});
    } else {
      ctx.events->broadcast_data_changed({"libraries"});
    }
    // Pending counts need the root path; when it cannot be read they are skipped, but the batch
    // still counts as notified.
    auto root = ctx.catalogue->library_root_by_id(id);
    if (root && *root) ctx.events->refresh_pending_counts(id, input.uuid, **root);
    out.notified = true;
  }
  return finish(BatchOutcome::Done);
}

}  // namespace orvane::infra::watch
