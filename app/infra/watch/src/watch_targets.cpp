// Keeps the watcher's per-library states and engine attachments in step with
// the catalogue's watched libraries.
#include "watch/watch_targets.h"

#include <unordered_set>

#include "base/logging.h"

namespace orvane::infra::watch {
namespace {

constexpr std::string_view kLog = "orvane::watch";

std::string id_text(std::uint32_t id) { return std::to_string(id); }

void info(std::string_view message, logging::Fields fields) {
  logging::record(logging::Level::Info, kLog, message, fields);
}

LibraryWatchState new_state(const WatchedLibraryRow& row) {
  LibraryWatchState s;
  s.uuid = row.uuid;
  s.display_name = row.display_name;
  s.root = row.root_path;
  s.root_path_text = row.root_path;
  return s;
}

// Gathered during the pass over the rows and handled after it, so no state is dropped while
// attach_library still holds a reference to it.
struct FallbackFailure {
  std::string display_name;
  std::uint32_t library_id;
  std::string reason;
};

// Step 8: attach a library that is not attached yet.
void attach_library(const WatchContext& ctx, LibraryWatchState& state, EngineRegistry& engines,
                    std::uint32_t id, std::optional<WatchEngineKind> forced,
                    std::uint64_t reconcile_ms, std::uint64_t now,
                    std::vector<FallbackFailure>& failures) {
  // The recorded engine is not enough: if it no longer contains the id, as when a watch has left
  // its root, the library is attached again below.
  if (state.engine) {
    WatchEngine* e = engines.by_kind(*state.engine);
    if (e && e->contains(id)) return;
  }
  // Without a classifier the volume counts as LocalOther, which leads to the fallback engine
  // unless one is forced.
  const VolumeKind volume =
      ctx.classify_volume ? ctx.classify_volume(state.root) : VolumeKind::LocalOther;
  const bool on_network = volume == VolumeKind::Network;
  WatchEngineKind choice = forced.value_or(volume == VolumeKind::LocalNtfs ? WatchEngineKind::Usn
                                                                           : WatchEngineKind::Fallback);
  std::optional<WatchEngineKind> attached;
  if (choice != WatchEngineKind::Fallback) {
    WatchEngine* e = engines.by_kind(choice);
    auto r = e ? e->attach(id, state.uuid, state.root)
               : Result<AttachOk, std::string>(unexpected(std::string("engine not available")));
    const bool usn = choice == WatchEngineKind::Usn;
    // A refusal by the preferred engine, even a forced one, is not final: attached stays empty and
    // the fallback block below takes over.
    if (!r) {
      logging::record(logging::Level::Warn, kLog,
                      usn ? "USN 監視が使えないため EnumerationFallback へ降格"
                          : "FsEvents 監視が使えないため EnumerationFallback へ降格",
                      {{"library_id", id_text(id)}, {"reason", r.error()}});
    } else {
      if (r->gap_reason) {
        info(usn ? "USN ギャップ → 全列挙差分スキャンを予約" : "FsEvents ギャップ → 全列挙差分スキャンを予約",
             {{"library_id", id_text(id)}, {"reason", *r->gap_reason}});
        // A gap means changes may have gone unseen, so no folder list can be relied on; nullopt
        // marks the whole library dirty.
        record_event(state, now, std::nullopt);
      }
      attached = choice;
    }
  }
  // Reached with attached empty in two cases: the fallback was the choice, or the preferred engine
  // was missing or refused.
  if (!attached) {
    auto r = engines.fallback
                 ? engines.fallback->attach(id, state.uuid, state.root)
                 : Result<AttachOk, std::string>(unexpected(std::string("engine not available")));
    // Returning here leaves state.engine unwritten, so a library that keeps its state is tried
    // again at the next synchronisation.
    if (!r) {
      failures.push_back({state.display_name, id, r.error()});
      return;
    }
    if (r->gap_reason) {
      info("監視を付け直したため全列挙差分スキャンを予約", {{"library_id", id_text(id)}, {"reason", *r->gap_reason}});
      record_event(state, now, std::nullopt);
    }
    attached = WatchEngineKind::Fallback;
  }
  state.engine = attached;
  state.on_network = on_network;
  // Only network volumes get a timed comparison: now 5000 with an interval of 600000 sets it to
  // 605000. On other volumes an earlier time is cleared.
  state.next_reconcile_at =
      on_network ? std::optional<std::uint64_t>(sat_add(now, reconcile_ms)) : std::nullopt;
  info("監視開始 (エンジン選択)", {{"library_id", id_text(id)},
                                   {"engine", std::string(engine_kind_name(*attached))},
                                   {"volume", std::string(volume_kind_name(volume))},
                                   {"network", on_network ? "true" : "false"},
                                   {"root", state.root.string()}});
}

// The order matters: the engines and the state are let go only once disable_realtime_watch has
// succeeded. On failure both stay as they are, so the caller can keep the reason in the state for
// another try.
bool retry_disable(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                   std::uint32_t id, const std::string& name, const std::string& reason) {
  if (!disable_realtime_watch(ctx, id, name, reason)) return false;
  engines.detach_usn_and_fallback(id);
  drop_library_watch(states, id);
  return true;
}

// A failed existence query counts as a miss, like an absent folder.
bool root_present(const WatchContext& ctx, const std::filesystem::path& root) {
  auto exists = ctx.root_exists ? ctx.root_exists(root)
                                : Result<bool, std::string>(folder_exists(root));
  return exists && *exists;
}

}  // namespace

// Works in phases that depend on their order: drop states whose row is gone or replaced, follow
// moved roots, create states for new rows, then probe each root and attach. Notices and disables
// wait until the rows are done, because disabling removes states. A later call repairs what an
// earlier one could not finish, so calling it repeatedly is expected.
void sync_watch_targets(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                        std::optional<WatchEngineKind> forced_engine, std::uint64_t reconcile_ms,
                        std::uint64_t now, bool at_startup) {
  if (!ctx.catalogue) return;
  std::vector<std::pair<std::uint32_t, std::string>> missing;  // id, display name
  std::vector<FallbackFailure> failures;
  bool changed = false;

  auto rows = ctx.catalogue->load_watched_libraries();
  // A failed listing leaves all states and attachments alone, since treating it as an empty list
  // would stop every watch. The code after this branch still runs, so pending disables are
  // retried.
  if (!rows) {
    logging::record(logging::Level::Warn, kLog, "watch 対象の列挙に失敗 (次の同期で再試行)",
                    {{"error", rows.error()}});
  } else {
    std::unordered_map<std::uint32_t, const WatchedLibraryRow*> by_id;
    for (const auto& row : *rows) by_id[row.id] = &row;
    std::vector<std::uint32_t> removed;
    for (auto it = states.begin(); it != states.end();) {
      auto found = by_id.find(it->first);
      // The uuid must match too: an id now used by another library loses its old state here and
      // gets a fresh one below, before anything is attached under that id.
      if (found != by_id.end() && found->second->uuid == it->second.uuid) {
        ++it;
        continue;
      }
      info("watch 停止 (OFF / 削除 / 入替に追従)", {{"library_id", id_text(it->first)}});
      removed.push_back(it->first);
      it = states.erase(it);
    }
    for (std::uint32_t id : removed) engines.detach_usn_and_fallback(id);

    for (const auto& row : *rows) {
      auto it = states.find(row.id);
      if (it == states.end()) continue;
      LibraryWatchState& s = it->second;
      // The text follows the row each time, even when the folder is the same: a change from "/lib"
      // to "/lib/" updates it without detaching anything.
      s.root_path_text = row.root_path;
      const std::filesystem::path new_root = row.root_path;
      if (!row.root_path.empty() && !same_folder_path(new_root, s.root)) {
        info("監視ルート変更に追従 (detach → 新 root で再 attach)",
             {{"library_id", id_text(row.id)}, {"old_root", s.root.string()},
              {"new_root", row.root_path}});
        engines.detach_usn_and_fallback(row.id);
        // Clearing the engine makes attach_library start anew, and clearing the misses keeps the
        // old root's absences from counting against the new one.
        s.engine.reset();
        s.root = new_root;
        s.suspended = false;
        s.root_misses = 0;
        // Opens a fresh window at now rather than one already due, and the missing folder set
        // below makes the comparison cover the whole library.
        s.pending = PendingWindow{now, now};
        s.dirty_dirs.reset();
      }
    }
    for (const auto& row : *rows) {
      if (states.count(row.id)) continue;
      LibraryWatchState& s = states.emplace(row.id, new_state(row)).first->second;
      // Switched on (or put in place) while the program runs: what changed in
      // the folder while nobody watched is compared in full, as a start does.
      // The start-up reconciliation arms its own.
      if (!at_startup) s.pending = PendingWindow{now, now};
    }

    for (const auto& row : *rows) {
      auto it = states.find(row.id);
      if (it == states.end()) continue;
      LibraryWatchState& s = it->second;
      if (!root_present(ctx, s.root)) {
        bool confirmed = root_missed_enough(s);
        // The start-up pass has no next check to wait for: a second probe at once
        // confirms the miss, so the start-up notice reaches the user.
        if (!confirmed && at_startup && !root_present(ctx, s.root)) confirmed = root_missed_enough(s);
        // A miss not yet confirmed changes nothing but the count and skips attaching; the next
        // synchronisation probes again.
        if (!confirmed) continue;
        if (mark_root_missing(ctx, engines, row.id, s)) {
          changed = true;
          missing.emplace_back(row.id, s.display_name);
        }
        continue;
      }
      s.root_misses = 0;
      // Either sign is enough: the state remembers a suspension from this run, while the row can
      // still say "missing" when the state is new. A failed write is only logged, because a row
      // still saying "missing" leads back here next time.
      if (s.suspended || row.source_state == "missing") {
        if (auto w = ctx.catalogue->set_source_state_attached(row.id); !w) {
          logging::record(logging::Level::Warn, kLog, "source_state 復帰の更新に失敗",
                          {{"library_id", id_text(row.id)}, {"error", w.error()}});
        }
        s.suspended = false;
        s.pending = PendingWindow{now, now};
        s.dirty_dirs.reset();
        changed = true;
        info("監視ルート復帰 (missing → attached、差分スキャン予約)", {{"library_id", id_text(row.id)}});
      }
      if (s.held && !watched_while_held(s)) continue;  // attached again once a synchronisation goes through
      attach_library(ctx, s, engines, row.id, forced_engine, reconcile_ms, now, failures);
    }
  }

  if (ctx.events) {
    std::vector<std::pair<std::uint32_t, std::string>> vanished;
    for (const auto& [id, name] : missing) {
      auto it = states.find(id);
      vanished.emplace_back(id, it != states.end() ? it->second.root.string() : std::string());
    }
    // Passed on even when empty, and before the broadcast, so the vanished roots are already
    // marked when listeners hear of the change.
    ctx.events->mark_vanished_roots(vanished);
    if (changed) ctx.events->broadcast_data_changed({"libraries"});
  }
  for (const auto& [id, name] : missing) {
    if (auto emitted = emit_watch_root_missing(ctx, id, name, at_startup); !emitted) {
      logging::record(logging::Level::Warn, kLog, "watch-root-missing の emit に失敗",
                      {{"error", emitted.error()}});
    }
  }
  for (const auto& f : failures) {
    if (!retry_disable(ctx, states, engines, f.library_id, f.display_name, f.reason)) {
      auto it = states.find(f.library_id);
      // The stored reason is picked up by the retry loop below in this same call, and again by
      // later calls while the disable keeps failing.
      if (it != states.end()) it->second.pending_disable_reason = f.reason;
    }
  }
  // The ids are collected first because retry_disable can erase from states, which would
  // invalidate the iterator of a loop over it.
  std::vector<std::uint32_t> retry;
  for (const auto& [id, s] : states) {
    if (s.pending_disable_reason) retry.push_back(id);
  }
  for (std::uint32_t id : retry) {
    auto it = states.find(id);
    if (it == states.end() || !it->second.pending_disable_reason) continue;
    // Copies, not references: the strings live in the state that retry_disable may drop.
    const std::string name = it->second.display_name;
    const std::string reason = *it->second.pending_disable_reason;
    retry_disable(ctx, states, engines, id, name, reason);
  }
}

}  // namespace orvane::infra::watch
