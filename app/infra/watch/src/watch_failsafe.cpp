// Root-missing and fail-safe handling of the library watcher.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "base/logging.h"
#include "database/db.h"
#include "database/errors.h"
#include "database/held_database.h"
#include "watch/watch_targets.h"

namespace orvane::infra::watch {
namespace {

constexpr std::string_view kLog = "orvane::watch";

std::string id_text(std::uint32_t id) { return std::to_string(id); }

void warn(std::string_view message, logging::Fields fields) {
  logging::record(logging::Level::Warn, kLog, message, fields);
}

// Appends `now`, forgets failures older than the window, and trips the
// switch-off once the threshold is reached.
void count_failure(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                   std::uint32_t library_id, const std::string& reason, std::uint64_t now) {
  auto it = states.find(library_id);
  if (it == states.end()) return;
  LibraryWatchState& s = it->second;
  s.failure_times.push_back(now);
  // Entries are in time order, so trimming stops at the first recent one. With a window of 60000
  // and now at 100000, a failure at 40000 stays and one at 39999 is dropped.
  while (!s.failure_times.empty() &&
         sat_add(s.failure_times.front(), s.failure_window_ms) < now) {
    s.failure_times.pop_front();
  }
  if (s.failure_times.size() < s.failure_threshold) return;
  // Cleared before the switch-off is tried, so if that fails the count starts again from zero.
  // With a threshold of 3, the third failure inside the window gets here.
  s.failure_times.clear();
  if (disable_realtime_watch(ctx, library_id, s.display_name, reason)) {
    engines.detach_usn_and_fallback(library_id);
    // Erases the entry that s and it refer to, so neither may be used afterwards, here or in a
    // caller.
    drop_library_watch(states, library_id);
  } else {
    // The catalogue was not updated, so the library stays watched and the reason is kept in its
    // state.
    s.pending_disable_reason = reason;
  }
}

}  // namespace

// The registry keeps ownership, and the result is null when that engine is not present, so callers
// must check it.
WatchEngine* EngineRegistry::by_kind(WatchEngineKind kind) const {
  switch (kind) {
    case WatchEngineKind::Usn: return usn.get();
    case WatchEngineKind::FsEvents: return fsevents.get();
    case WatchEngineKind::Fallback: return fallback.get();
  }
  return nullptr;
}

void EngineRegistry::detach_usn_and_fallback(std::uint32_t library_id) const {
  if (usn) usn->detach(library_id);
  if (fallback) fallback->detach(library_id);
}

// Counts one more miss and tells whether the limit is reached. If the limit were 3, the first two
// misses would return false and the third true. The counter stops at 255 and is not reset here, so
// further misses keep returning true until other code clears it.
bool root_missed_enough(LibraryWatchState& state) {
  if (state.root_misses < 255) ++state.root_misses;
  if (state.root_misses >= kRootMissesBeforeMissing) return true;
  logging::record(logging::Level::Info, kLog,
                  "監視ルートが見つからない (一時的な失敗の可能性があるため次の確認で再判定)",
                  {{"root", state.root.string()}, {"misses", std::to_string(state.root_misses)}});
  return false;
}

// Returns true only when this call suspends the watch; an already suspended library, or one whose
// root was replaced, gives false.
bool mark_root_missing(const WatchContext& ctx, EngineRegistry& engines, std::uint32_t library_id,
                       LibraryWatchState& state) {
  if (state.suspended) return false;
  // Stays true without a catalogue or after a failed write, so the watch is still suspended in
  // memory.
  bool changed = true;
  if (ctx.catalogue) {
    auto r = ctx.catalogue->mark_root_missing(library_id, state.root_path_text);
    if (!r) {
      warn("source_state=missing / watch_enabled=false の更新に失敗",
           {{"library_id", id_text(library_id)}, {"error", r.error()}});
    } else {
      changed = *r;
    }
  }
  // Done before changed is looked at: even when the root was replaced, the engine was attached to
  // the old path and must go.
  engines.detach_usn_and_fallback(library_id);
  state.engine.reset();
  if (!changed) {
    state.pending.reset();
    logging::record(logging::Level::Info, kLog, "監視ルートは付け替え済みのため missing 化しない",
                    {{"library_id", id_text(library_id)}, {"root", state.root.string()}});
    return false;
  }
  state.suspended = true;
  warn("監視ルート消失 → watch OFF",
       {{"library_id", id_text(library_id)}, {"root", state.root.string()}});
  return true;
}

Result<void, std::string> emit_watch_root_missing(const WatchContext& ctx,
                                                  std::uint32_t library_id,
                                                  const std::string& library_name,
                                                  bool at_startup) {
  // With no event sink there is nothing to send, and that counts as success.
  if (!ctx.events) return {};
  nlohmann::ordered_json payload;
  payload["libraryId"] = library_id;
  payload["libraryName"] = library_name;
  payload["atStartup"] = at_startup;
  return ctx.events->emit("watch-root-missing", payload.dump());
}

// True means the catalogue has recorded the switch-off; trouble with the events afterwards does
// not change that. On false count_failure keeps the library's state.
bool disable_realtime_watch(const WatchContext& ctx, std::uint32_t library_id,
                            const std::string& library_name, const std::string& reason) {
  if (!ctx.catalogue) return false;
  auto r = ctx.catalogue->disable_watch(library_id);
  if (!r) {
    warn("watch_enabled=0 の更新に失敗 (次周期に再試行)",
         {{"library_id", id_text(library_id)}, {"error", r.error()}});
    return false;
  }
  warn("リアルタイム監視を自動 OFF (フェイルセーフ)",
       {{"library_id", id_text(library_id)}, {"library_name", library_name}, {"reason", reason}});
  if (ctx.events) {
    nlohmann::ordered_json payload;
    payload["libraryId"] = library_id;
    payload["libraryName"] = library_name;
    if (auto emitted = ctx.events->emit("watch-auto-disabled", payload.dump()); !emitted) {
      warn("watch-auto-disabled の emit に失敗", {{"error", emitted.error()}});
    }
    ctx.events->broadcast_data_changed({"libraries"});
  }
  return true;
}

std::optional<LibraryWatchState> drop_library_watch(WatchStates& states, std::uint32_t library_id) {
  auto it = states.find(library_id);
  if (it == states.end()) return std::nullopt;
  // Moved out before the erase, so the caller receives the last state while references into the
  // map entry become invalid.
  LibraryWatchState s = std::move(it->second);
  states.erase(it);
  return s;
}

void handle_engine_error(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                         std::uint32_t library_id, const std::string& error, std::uint64_t now) {
  auto it = states.find(library_id);
  if (it == states.end()) return;
  // An error does not say which folders changed, so the event is recorded without a folder list.
  record_event(it->second, now, std::nullopt);
  warn("変更検知エラー受信 (dirty 維持で再列挙)",
       {{"library_id", id_text(library_id)}, {"error", error}});
  // Must stay last, because it may erase the entry that it points to.
  count_failure(ctx, states, engines, library_id, error, now);
}

bool is_disk_full_error(std::string_view text) { return database::is_disk_full_text(text); }

bool is_storage_failure(std::string_view text) { return database::is_storage_failure_text(text); }

void record_batch_failure(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                          std::uint32_t library_id, const std::string& reason, std::uint64_t now,
                          bool index_retry) {
  auto it = states.find(library_id);
  if (it == states.end()) return;
  const bool full = is_disk_full_error(reason);
  const bool damaged = database::is_damaged_catalogue_text(reason);
  // Tested before the storage case, so a reason that matches both is handled as damage.
  if (damaged) {
    // Putting the catalogue back mends it: the watch itself is sound, so the
    // damage never counts toward switching it off (a switch the user would
    // have to find and turn on again), and syncing resumes by itself.
    LibraryWatchState& s = it->second;
    warn("ライブラリのデータベースが壊れているため同期を待機 (フェイルセーフには数えない)",
         {{"library_id", id_text(library_id)}, {"reason", reason}});
    s.catalogue_wait = true;
    // core.db damaged is said as such: the library's catalogue is whole.
    const auto file = database::damaged_file_in(reason).value_or("");
    // Only these three names are kept; another file, or a reason naming none, leaves the field
    // empty.
    s.damaged_data_file = file == "core.db" || file == "analysis.db" || file == "undo.db" ? file : std::string();
    s.storage_wait = false;
    s.pending.reset();
    // With no pending window left, held_retry_at carries the time of the next try. The folder list
    // goes too, and a batch without one compares the whole library.
    s.dirty_dirs.reset();
    // Only raised, never cleared here, so an index update owed from before survives a failure that
    // had nothing to do with the index.
    if (index_retry) s.index_retry = true;
    s.held_retry_at = sat_add(now, kDiskFullRetryMs);
    return;
  }
  if (full || is_storage_failure(reason)) {
    // Freeing space, or the disk coming back, mends it: nothing is wrong with
    // the library or its watch, so it never counts toward switching it off.
    LibraryWatchState& s = it->second;
    warn(full ? "ディスクの空きが足りないため同期を待機 (フェイルセーフには数えない)"
              : "データフォルダのディスクを読み書きできないため同期を待機 (フェイルセーフには数えない)",
         {{"library_id", id_text(library_id)}, {"reason", reason}});
    // A full disk leaves both wait flags false; only an unreadable or unwritable disk sets
    // storage_wait.
    s.storage_wait = !full;
    s.catalogue_wait = false;
    s.pending.reset();
    s.dirty_dirs.reset();
    if (index_retry) s.index_retry = true;
    s.held_retry_at = sat_add(now, kDiskFullRetryMs);
    return;
  }
  // Other failures open a fresh window at now instead of waiting for held_retry_at, and they do
  // count toward the switch-off.
  it->second.pending = PendingWindow{now, now};
  it->second.dirty_dirs.reset();
  if (index_retry) it->second.index_retry = true;
  count_failure(ctx, states, engines, library_id, reason, now);
}

}  // namespace orvane::infra::watch
