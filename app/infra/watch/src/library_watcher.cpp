/*
 * Decides when each watched library is compared with its folder, and what follows from the result.
 * Engine events and timers open a pending window in the library's state; periodic() runs the batch
 * once the window is due, and after_batch() acknowledges, retries, holds or drops the library.
 * run_library_watcher() drives it all on one thread: it sleeps for wait_ms(), then gives turn()
 * the message received, if there was one. Until StartReconcile has been handled there is no
 * periodic work and most messages are ignored.
 */
#include "watch/library_watcher.h"

#include <algorithm>

#include "base/logging.h"

namespace orvane::infra::watch {
namespace {

constexpr std::string_view kLog = "orvane::watch";

std::string id_text(std::uint32_t id) { return std::to_string(id); }

void info(std::string_view message, logging::Fields fields = {}) {
  logging::record(logging::Level::Info, kLog, message, fields);
}

}  // namespace

LibraryWatcher::LibraryWatcher(WatchContext ctx, WatcherSettings settings, EngineRegistry engines,
                               bool& ever_started)
    : ctx_(std::move(ctx)),
      settings_(settings),
      engines_(std::move(engines)),
      ever_started_(ever_started) {}

// Read anew on each call, so a changed setting takes effect without a restart.
std::uint64_t LibraryWatcher::reconcile_ms() const {
  return effective_reconcile_ms(settings_.reconcile_ms,
                                ctx_.reconcile_setting_ms ? ctx_.reconcile_setting_ms() : 0);
}

// Empty before the start, which lets the loop sleep until a message comes. A window is due after a
// quiet debounce_ms, but no later than max_wait_ms after its first event: with 2000 and 10000,
// events at 1000 and 4000 make it due at 6000, while a steady stream is cut off at 11000.
std::optional<std::uint64_t> LibraryWatcher::wait_ms(std::uint64_t now) const {
  if (!started_) return std::nullopt;
  std::uint64_t deadline = std::min(sat_add(last_target_pass_at_, kTargetPassIntervalMs), next_resume_at_);
  if (engines_.usn) {
    if (auto due = engines_.usn->next_poll_due()) deadline = std::min(deadline, *due);
  }
  for (const auto& [id, s] : states_) {
    if (s.suspended) continue;
    if (s.pending) {
      deadline = std::min(deadline, std::min(sat_add(s.pending->last_event_at, settings_.debounce_ms),
                                             sat_add(s.pending->first_event_at, settings_.max_wait_ms)));
    }
    if (s.next_reconcile_at) deadline = std::min(deadline, *s.next_reconcile_at);
    if (s.held_retry_at) deadline = std::min(deadline, *s.held_retry_at);
  }
  const std::uint64_t wait = sat_sub(deadline, now);
  // Overdue work waits for the minimum too, so that a library armed again turn after turn cannot
  // make the loop spin.
  return wait <= kMinWaitMs ? kMinWaitMs : wait;
}

// The message goes first, so that a target pass or window it asks for is seen by periodic() in the
// same turn. Holds come last and show the state the turn ends with.
void LibraryWatcher::turn(const std::optional<WatcherMessage>& message, std::uint64_t now) {
  if (message) handle(*message, now);
  if (started_) periodic(now);
  publish_holds();
}

void LibraryWatcher::publish_holds() {
  HeldLibraries::Details holds;
  for (const auto& [id, s] : states_) {
    if (s.held) {
      holds.emplace(id, Hold{s.held_removal ? HoldKind::Removal : HoldKind::Folder, s.held_reason,
                             s.held_removal.value_or(RemovalShare{})});
    } else if (s.held_retry_at) {  // a full or failing disk, or a damaged catalogue, waits unheld
      holds.emplace(id, s.catalogue_wait && !s.damaged_data_file.empty()
                            ? Hold{HoldKind::DataFile, data_file_damaged_hold_reason(s.damaged_data_file), {}, s.damaged_data_file}
                        : s.catalogue_wait ? Hold{HoldKind::Catalogue, std::string(kCatalogueDamagedHoldReason), {}}
                        : s.storage_wait ? Hold{HoldKind::Storage, std::string(kStorageFailureHoldReason), {}}
                                         : Hold{HoldKind::DiskFull, std::string(kDiskFullHoldReason), {}});
    }
  }
  // Runs every turn, so without this comparison the panel would be told to reload each time. The
  // copy is kept before holds is moved away.
  if (holds == published_holds_) return;
  published_holds_ = holds;
  if (ctx_.held) ctx_.held->publish(std::move(holds));
  // The library panel shows a hold beside the row: it must learn when one starts or ends.
  if (ctx_.events) ctx_.events->broadcast_data_changed({"libraries"});
}

// Two messages pass before the start: StartReconcile, which causes it, and ConfirmRemovals, whose
// sender is waiting for an answer and gets NotHeld.
void LibraryWatcher::handle(const WatcherMessage& message, std::uint64_t now) {
  if (std::holds_alternative<StartReconcile>(message)) return start_reconcile(now);
  if (auto* confirm = std::get_if<ConfirmRemovals>(&message))
    return confirm_removals(*confirm, now);
  if (!started_) return;  // engines are not attached yet; start-up scans everything anyway
  if (std::holds_alternative<RefreshTargets>(message)) {
    last_target_pass_at_ = now;
    sync_watch_targets(ctx_, states_, engines_, settings_.forced_engine, reconcile_ms(), now, false);
  } else if (auto* dirty = std::get_if<MarkLibraryDirty>(&message)) {
    auto it = states_.find(dirty->library_id);
    // A held library is compared whole: a batch of a few folders cannot tell
    // whether what held it is over.
    if (it != states_.end()) record_event(it->second, now, it->second.held ? std::nullopt : dirty->dirs);
  } else if (auto* left = std::get_if<RootLeft>(&message)) {
    root_left(left->library_id, now);
  } else if (auto* error = std::get_if<EngineError>(&message)) {
    handle_engine_error(ctx_, states_, engines_, error->library_id, error->message, now);
  }
}

// The old watch is tied to the folder that left, so it is dropped and the engine cleared.
// target_pass_due_ makes periodic() run the target pass in this same turn, before it looks for due
// batches. The event carries no folder list, because everything under the path may differ.
void LibraryWatcher::root_left(std::uint32_t library_id, std::uint64_t now) {
  auto it = states_.find(library_id);
  if (it == states_.end()) return;
  LibraryWatchState& s = it->second;
  info("監視ルートのフォルダが移動 / 削除された (パスのフォルダを監視し直して全列挙差分スキャン)",
       {{"library_id", id_text(library_id)}, {"root", s.root.string()}});
  engines_.detach_usn_and_fallback(library_id);
  s.engine.reset();
  record_event(s, now, std::nullopt);
  target_pass_due_ = true;
}

void LibraryWatcher::watch_again_before_batch(LibraryWatchState& state, std::uint64_t now) {
  // Nothing to do while an engine is attached, nor for a held library that is meant to stay
  // unwatched until its hold ends.
  if (state.engine || (state.held && !watched_while_held(state))) return;
  // Watched before it is compared: what changes during the comparison is seen.
  last_target_pass_at_ = now;
  sync_watch_targets(ctx_, states_, engines_, settings_.forced_engine, reconcile_ms(), now, false);
}

void LibraryWatcher::resume_switched_off(std::uint64_t now) {
  // Set before the attempt, so that a failure also waits a full interval instead of being retried
  // every turn.
  next_resume_at_ = sat_add(now, kFaultResumeIntervalMs);
  if (!ctx_.catalogue) return;
  auto resumed = ctx_.catalogue->resume_switched_off();
  if (!resumed) {
    logging::record(logging::Level::Warn, kLog, "自動 OFF にしたリアルタイム監視の再開に失敗 (次周期に再試行)",
                    {{"error", resumed.error()}});
    return;
  }
  if (*resumed == 0) return;
  info("フェイルセーフで自動 OFF にしたリアルタイム監視を再開 (全列挙差分スキャン)",
       {{"count", std::to_string(*resumed)}});
  target_pass_due_ = true;
  if (ctx_.events) ctx_.events->broadcast_data_changed({"libraries"});
}

void LibraryWatcher::start_reconcile(std::uint64_t now) {
  // What an earlier run's fail-safe switched off is watched again from the start.
  resume_switched_off(now);
  last_target_pass_at_ = now;
  // ever_started_ belongs to the caller and outlives this object, so a watcher created later in
  // the same process does not count as the first.
  const bool first = !ever_started_;
  ever_started_ = true;
  sync_watch_targets(ctx_, states_, engines_, settings_.forced_engine, reconcile_ms(), now, first);
  std::size_t full = 0, follow = 0;
  for (auto& [id, s] : states_) {
    // Notification watches keep no position: their libraries are always
    // compared in full, or changes made while the program was off are lost.
    const bool journal = s.engine == WatchEngineKind::Usn || s.engine == WatchEngineKind::FsEvents;
    // A journal library without a window goes on from its saved position and needs no full
    // comparison; if it already has one, it is armed like the others.
    if (!journal || s.pending) {
      arm_due_now(s, now, settings_.debounce_ms, settings_.max_wait_ms);
      ++full;
    } else {
      ++follow;
    }
  }
  info("reconciliation 開始 (journal_follow はジャーナル差分読みのみで追従)",
       {{"count", std::to_string(states_.size())}, {"full_scan", std::to_string(full)},
        {"journal_follow", std::to_string(follow)}});
  // Set last; turn() then goes straight on to periodic(), which can run the batches armed above.
  started_ = true;
}

// The order matters: journal events, network timers and hold retries come first, as they may open
// windows; the target pass then brings the list of libraries up to date; only after that are the
// due windows collected and run.
void LibraryWatcher::periodic(std::uint64_t now) {
  if (engines_.usn) {
    for (const JournalEvent& ev : engines_.usn->poll(now)) {
      // Handled before the lookup, since it changes the library's engine rather than marking
      // folders.
      if (ev.kind == JournalEvent::Kind::VolumeLost) {
        handle_engine_error(ctx_, states_, engines_, ev.library_id, ev.reason, now);
        continue;
      }
      auto it = states_.find(ev.library_id);
      if (it == states_.end()) continue;
      const std::string id = id_text(ev.library_id);
      switch (ev.kind) {
        case JournalEvent::Kind::LibraryDirty:
          logging::record(logging::Level::Debug, kLog, "USN: library 全体 dirty",
                          {{"library_id", id}, {"reason", ev.reason}});
          record_event(it->second, now, std::nullopt);
          break;
        case JournalEvent::Kind::DirtyDirs:
          logging::record(logging::Level::Debug, kLog, "USN: dirty ディレクトリ検知",
                          {{"library_id", id}, {"dirs", std::to_string(ev.dirs.size())}});
          record_event(it->second, now, ev.dirs);
          break;
        case JournalEvent::Kind::Gap:
          logging::record(logging::Level::Warn, kLog,
                          "USN ギャップ検知 → 全列挙差分スキャンへフォールバック",
                          {{"library_id", id}, {"reason", ev.reason}});
          record_event(it->second, now, std::nullopt);
          break;
        case JournalEvent::Kind::VolumeLost: break;
      }
    }
  }
  const std::uint64_t interval = reconcile_ms();
  for (auto& [id, s] : states_) {
    if (s.suspended || !s.next_reconcile_at) continue;
    // Lets a shortened interval take effect at once. If the next run is 600 s away and the
    // interval becomes 60 s, it is pulled in to 60 s from now; in later turns the stored time is
    // the smaller one, so it does not slide along with now.
    const std::uint64_t next = std::min(*s.next_reconcile_at, sat_add(now, interval));
    if (next > now) {
      s.next_reconcile_at = next;
      continue;
    }
    s.next_reconcile_at = sat_add(now, interval);
    info("ネットワーク定期 reconciliation (全列挙差分スキャン)", {{"library_id", id_text(id)}});
    record_event(s, now, std::nullopt);
  }
  for (auto& [id, s] : states_) {
    if (s.suspended || !s.held_retry_at || now < *s.held_retry_at) continue;
    // Cleared first, so that one deadline gives one retry; another hold sets a new one.
    s.held_retry_at.reset();
    arm_due_now(s, now, settings_.debounce_ms, settings_.max_wait_ms);
  }
  if (now >= next_resume_at_) resume_switched_off(now);
  if (target_pass_due_ || now >= sat_add(last_target_pass_at_, kTargetPassIntervalMs)) {
    target_pass_due_ = false;
    sync_watch_targets(ctx_, states_, engines_, settings_.forced_engine, interval, now, false);
    if (ctx_.catalogue && engines_.usn) engines_.usn->persist_positions();
    last_target_pass_at_ = now;
  }
  // Ids are collected first because a batch can erase entries of states_, which would break a loop
  // over it.
  std::vector<std::uint32_t> due;
  for (const auto& [id, s] : states_) {
    if (s.suspended || !s.pending) continue;
    if (now >= std::min(sat_add(s.pending->first_event_at, settings_.max_wait_ms),
                        sat_add(s.pending->last_event_at, settings_.debounce_ms))) {
      due.push_back(id);
    }
  }
  for (std::uint32_t id : due) {
    // An earlier batch in this loop may have let this library go, and run_due() requires it to
    // exist.
    if (states_.count(id)) run_due(id, now);
  }
}

// Guarded is the ordinary batch, Confirmed applies removals the user has agreed to, and Counted is
// a dry run that returns before any state is updated from its result. No result means that no
// batch ran: the root could not be read or found, or the library was let go. The id must be in
// states_.
std::optional<BatchResult> LibraryWatcher::run_due(std::uint32_t library_id, std::uint64_t now,
                                                   RemovalMode removals) {
  LibraryWatchState& s = states_.at(library_id);
  // Opens a new window at now, so the next attempt comes after another debounce interval rather
  // than in the next turn.
  auto rearm = [&] {
    s.pending = PendingWindow{now, now};
    return std::nullopt;
  };
  if (!ctx_.catalogue) return rearm();
  auto root = ctx_.catalogue->library_root_by_id(library_id);
  if (!root || !*root || (*root)->empty()) return rearm();
  auto exists = ctx_.root_exists ? ctx_.root_exists(**root)
                                 : Result<bool, std::string>(folder_exists(**root));
  // A query that fails counts as a miss just like a folder that is not there.
  if (!exists || !*exists) {
    // A single failed query is not enough to switch watching off.
    if (!root_missed_enough(s)) return rearm();
    if (mark_root_missing(ctx_, engines_, library_id, s) && ctx_.events) {
      ctx_.events->mark_vanished_roots({{library_id, s.root.string()}});
      ctx_.events->broadcast_data_changed({"libraries"});
      if (auto emitted = emit_watch_root_missing(ctx_, library_id, s.display_name, false);
          !emitted) {
        logging::record(logging::Level::Warn, kLog, "watch-root-missing の emit に失敗",
                        {{"error", emitted.error()}});
      }
    }
    return std::nullopt;
  }
  s.root_misses = 0;
  if (removals == RemovalMode::Guarded) {
    watch_again_before_batch(s, now);
    // The target pass may have let the library go (switched off, removed).
    auto still = states_.find(library_id);
    // The entry must be the very one this call began with; an entry created anew under the same id
    // has its own state.
    if (still == states_.end() || &still->second != &s) return std::nullopt;
  }
  BatchInput input{library_id, s.dirty_dirs, s.engine, s.uuid, s.index_retry, removals,
                   s.parse_retry > 0};
  if (removals == RemovalMode::Counted) return run_watch_batch(ctx_, engines_, input);
  const std::uint64_t events = s.events;
  // Cleared before the batch, so the count logged below covers only the events that led to it.
  s.events = 0;
  const BatchResult result = run_watch_batch(ctx_, engines_, input);
  info("watch バッチ",
       {{"lib", id_text(library_id)},
        {"engine", input.engine ? std::string(engine_kind_name(*input.engine)) : "-"},
        {"mode", result.dirs_mode ? "dirs" : "full"},
        {"dirty_dirs", std::to_string(result.dirty_count)},
        {"events", std::to_string(events)},
        {"scan_ms", std::to_string(result.scan_ms)},
        {"index_ms", std::to_string(result.index_ms)},
        {"total_ms", std::to_string(result.total_ms)},
        {"notified", result.notified ? "true" : "false"},
        {"outcome", std::string(batch_outcome_name(result.outcome))}});
  // Windows and retries count from the end of the batch: one begun at 10000 that took 3000 ms
  // passes 13000. Counted from its start, a long batch would be due again as soon as it ended.
  after_batch(library_id, result, sat_add(now, result.total_ms));
  return result;
}

// Each path answers the request once, if it carries an answer at all. Only a held library can be
// confirmed. The batch runs here and now, without waiting for a window, and a dry run uses the
// same route to report how many entries would go.
void LibraryWatcher::confirm_removals(const ConfirmRemovals& request, std::uint64_t now) {
  using Kind = RemovalConfirmation::Kind;
  auto answer = [&](Kind kind, std::uint32_t removed = 0, std::string reason = {}) {
    if (request.answer) request.answer->set_value({kind, removed, std::move(reason)});
  };
  auto it = states_.find(request.library_id);
  if (!started_ || it == states_.end() || !it->second.held) return answer(Kind::NotHeld);
  LibraryWatchState& s = it->second;
  const std::string reason = s.held_reason;
  if (!request.dry_run) {
    info("大量削除の確認を受け付け、全列挙差分スキャンで反映",
         {{"library_id", id_text(request.library_id)}, {"held", reason}});
  }
  const auto result = run_due(request.library_id, now,
                              request.dry_run ? RemovalMode::Counted : RemovalMode::Confirmed);
  // The batch never ran because the root was not available, so the hold stands.
  if (!result) return answer(Kind::StillHeld, 0, "the library's folder cannot be found");
  switch (result->outcome) {
    case BatchOutcome::Done:
      return answer(Kind::Applied, result->counts.removed);
    case BatchOutcome::Held:
      if (result->foreign_root) return answer(Kind::NotConnected, 0, result->reason);
      return answer(Kind::StillHeld, 0, result->reason);
    case BatchOutcome::Busy:
    case BatchOutcome::Escalate:
      return answer(Kind::Busy);
    case BatchOutcome::Gone:
      return answer(Kind::NotHeld);
    case BatchOutcome::IndexFailed:
    case BatchOutcome::Failed:
      return answer(Kind::Failed, result->counts.removed, result->reason);
  }
  answer(Kind::Failed);
}

// A library may already be gone from states_, in which case the result is dropped.
void LibraryWatcher::after_batch(std::uint32_t library_id, const BatchResult& result,
                                 std::uint64_t now) {
  auto it = states_.find(library_id);
  if (it == states_.end()) return;
  LibraryWatchState& s = it->second;
  switch (result.outcome) {
    case BatchOutcome::Done: {
      bool keep = true;
      WatchEngine* engine = s.engine ? engines_.by_kind(*s.engine) : nullptr;
      if (engine && ctx_.catalogue) {
        // With parse failures the journal position is not acknowledged, so the same changes are
        // read again after a restart. A full comparison still calls for the new folder table,
        // since later records are resolved through it.
        if (!result.parse_failures) {
          keep = engine->acknowledge(library_id, !result.dirs_mode, result.mark);
        } else if (!result.dirs_mode) {
          keep = engine->reload_dir_frns(library_id);
        }
        if (!keep) engines_.detach_usn_and_fallback(library_id);
      }
      s.index_retry = false;
      s.held_retry_at.reset();  // a disk-full wait is over too
      if (s.held) {
        // The root is back (or the removal was confirmed): watch it afresh and
        // compare it once more after the engine is attached. A folder watched
        // all along has nothing it could have missed.
        s.held = false;
        s.held_retry_at.reset();
        info("保留していた同期が完了、監視を再開", {{"library_id", id_text(library_id)}});
        s.dirty_dirs.reset();
        if (s.engine) {
          s.pending.reset();
        } else {
          target_pass_due_ = true;
          s.pending = PendingWindow{now, now};
        }
        break;
      }
      // The dirty folders are kept, so the retry covers the same scope. parse_retry counts the
      // attempts and ends them at kMaxParseRetries, otherwise one unreadable file would keep the
      // library in batches for good.
      if (result.parse_failures && s.parse_retry < kMaxParseRetries) {
        ++s.parse_retry;
        s.pending = PendingWindow{now, now};
        info("パース失敗が残ったため dirty 維持で再試行",
             {{"library_id", id_text(library_id)}, {"retry", std::to_string(s.parse_retry)}});
      } else {
        if (result.parse_failures) {
          logging::record(logging::Level::Warn, kLog,
                          "パース失敗が残ったが再試行上限。次のファイルイベントで再試行する",
                          {{"library_id", id_text(library_id)}});
        }
        s.parse_retry = 0;
        s.pending.reset();
        s.dirty_dirs.reset();
      }
      // The engine gave the library up and was detached above. Clearing s.engine lets the next
      // batch attach one first, and the missing folder list makes that batch a full comparison,
      // which covers the time without a watch.
      if (!keep) {
        s.engine.reset();
        s.pending = PendingWindow{now, now};
        s.dirty_dirs.reset();
      }
      break;
    }
    case BatchOutcome::Busy:
      // dirty_dirs is left alone, so the next attempt still knows its scope.
      s.pending = PendingWindow{now, now};
      break;
    case BatchOutcome::Gone:
      engines_.detach_usn_and_fallback(library_id);
      // Ends the life of s as well; nothing may use it after this.
      states_.erase(it);
      break;
    case BatchOutcome::Escalate:
      info("スコープ再列挙不成立 → 全列挙差分スキャンへ昇格", {{"library_id", id_text(library_id)}});
      arm_due_now(s, now, settings_.debounce_ms, settings_.max_wait_ms);
      break;
    case BatchOutcome::Held:
      hold(library_id, s, result, now);
      break;
    case BatchOutcome::IndexFailed:
    case BatchOutcome::Failed:
      record_batch_failure(ctx_, states_, engines_, library_id, result.reason, now,
                           result.outcome == BatchOutcome::IndexFailed);
      break;
  }
}

// Parks the library instead of failing it: no window stays open, and the next attempt comes from
// held_retry_at, a new event or a confirmation. The warning appears only when the hold begins, not
// at each retry that ends the same way.
void LibraryWatcher::hold(std::uint32_t library_id, LibraryWatchState& s,
                          const BatchResult& result, std::uint64_t now) {
  if (!s.held) {
    logging::record(logging::Level::Warn, kLog,
                    "同期を保留 (ルートの復帰か削除の確認を待つ、監視は停止しない)",
                    {{"library_id", id_text(library_id)}, {"reason", result.reason}});
  }
  s.held = true;
  s.held_reason = result.reason;
  s.held_removal = result.removal;
  s.held_foreign = result.foreign_root;
  // Asked after the fields above are set, so it judges by this batch's result. If the library is
  // not to be watched, its engine goes, and a later batch that succeeds asks for a new one.
  if (!watched_while_held(s)) {
    engines_.detach_usn_and_fallback(library_id);
    s.engine.reset();
  }
  s.pending.reset();
  s.dirty_dirs.reset();
  s.held_retry_at = sat_add(now, kHeldRetryMs);
}

EngineRegistry make_engine_registry(std::shared_ptr<WatcherChannel> channel,
                                    JournalSource& journal, JournalStore& positions,
                                    std::uint64_t usn_poll_ms, FolderWatchFactory& watches) {
  EngineRegistry engines;
  engines.usn = std::make_unique<JournalEngine>(journal, positions, usn_poll_ms);
  engines.fsevents = std::make_unique<FsEventsStub>();
  // The callback holds its own share of the channel, so the channel lives at least as long as the
  // engine that sends to it.
  engines.fallback = std::make_unique<NotifyEngine>(
      watches, [channel](WatcherMessage m) { channel->send(std::move(m)); });
  return engines;
}

// Returns once the channel is closed and gives no more message. A timeout gives none either, hence
// the second check; the turn then runs for its timers alone. The clock is read again after the
// wait, which may have been long.
void run_library_watcher(LibraryWatcher& watcher, WatcherChannel& channel,
                         const std::function<std::uint64_t()>& now_ms) {
  for (;;) {
    const auto wait = watcher.wait_ms(now_ms());
    std::optional<WatcherMessage> message =
        wait ? channel.receive_for(std::chrono::milliseconds(*wait)) : channel.receive();
    if (!message && channel.is_closed()) break;
    watcher.turn(message, now_ms());
  }
  info("library watcher 終了");
  // The engines are detached while the ids are still known; the states are cleared only
  // afterwards.
  for (const auto& [id, s] : watcher.states()) watcher.engines().detach_usn_and_fallback(id);
  watcher.states().clear();
}

}  // namespace orvane::infra::watch
