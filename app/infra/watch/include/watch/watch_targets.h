#pragma once
// The watcher's engines and per-library states, the pass that keeps them in
// step with the catalogue, and the protections against vanished roots and
// repeatedly failing change detection. Watcher thread only.
#include <memory>
#include <unordered_map>

#include "watch/watch_engine.h"
#include "watch/watch_host.h"
#include "watch/watch_state.h"

namespace orvane::infra::watch {

struct EngineRegistry {
  std::unique_ptr<WatchEngine> usn;
  std::unique_ptr<WatchEngine> fsevents;
  std::unique_ptr<WatchEngine> fallback;

  WatchEngine* by_kind(WatchEngineKind kind) const;
  // Detaches from the journal and the notification engine, in that order.
  void detach_usn_and_fallback(std::uint32_t library_id) const;
};

using WatchStates = std::unordered_map<std::uint32_t, LibraryWatchState>;

void sync_watch_targets(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                        std::optional<WatchEngineKind> forced_engine, std::uint64_t reconcile_ms,
                        std::uint64_t now, bool at_startup);

// Root gone: marks the library missing and suspends its watching until the
// root exists again (the catalogue keeps watching on). True
// when the caller must report it (vanished-root mark, data-changed, event).
bool mark_root_missing(const WatchContext& ctx, EngineRegistry& engines, std::uint32_t library_id,
                       LibraryWatchState& state);

// Counts one failed existence query; true once the root has been missed
// kRootMissesBeforeMissing times in a row.
bool root_missed_enough(LibraryWatchState& state);

Result<void, std::string> emit_watch_root_missing(const WatchContext& ctx,
                                                  std::uint32_t library_id,
                                                  const std::string& library_name,
                                                  bool at_startup);

// True when watching is off (or the library is gone); false when the catalogue
// write failed and the caller must retry later.
bool disable_realtime_watch(const WatchContext& ctx, std::uint32_t library_id,
                            const std::string& library_name, const std::string& reason);

std::optional<LibraryWatchState> drop_library_watch(WatchStates& states, std::uint32_t library_id);

void handle_engine_error(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                         std::uint32_t library_id, const std::string& error, std::uint64_t now);

// A failed batch: the library stays dirty and the failure counts toward the
// fail-safe, except a full disk or a data folder that cannot be read or
// written for a while, which is waited out (retried whole after
// kDiskFullRetryMs or at the next change) and never switches watching off:
// nothing is wrong with the library or its watch, and a stored setting must
// not change for a passing failure.
void record_batch_failure(const WatchContext& ctx, WatchStates& states, EngineRegistry& engines,
                          std::uint32_t library_id, const std::string& reason, std::uint64_t now,
                          bool index_retry);

// True when an error text says the disk or the user's quota is full (SQLite's
// SQLITE_FULL text, ENOSPC, EDQUOT): errors travel here as display texts.
bool is_disk_full_error(std::string_view text);

// True when an error text says the data folder's storage failed for a while
// rather than the library: SQLite's I/O error ("disk I/O error", its
// extended codes included) or a database it could not open, as a full or
// vanished disk gives them.
bool is_storage_failure(std::string_view text);

inline constexpr std::uint64_t kDiskFullRetryMs = 30000;

}  // namespace orvane::infra::watch
