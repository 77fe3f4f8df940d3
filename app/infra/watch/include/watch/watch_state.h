#pragma once
// The watcher's per-library state and how one change is recorded into it.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "watch/held_libraries.h"
#include "watch/watch_engine.h"

namespace orvane::infra::watch {

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}
inline std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

struct PendingWindow {
  std::uint64_t first_event_at = 0;
  std::uint64_t last_event_at = 0;
  bool operator==(const PendingWindow&) const = default;
};

struct LibraryWatchState {
  std::optional<std::uint64_t> next_reconcile_at;
  std::optional<PendingWindow> pending;
  std::optional<std::set<std::string>> dirty_dirs;  // absent while pending: whole library
  std::string uuid;
  std::string display_name;
  std::filesystem::path root;
  std::string root_path_text;
  std::deque<std::uint64_t> failure_times;
  std::uint64_t failure_window_ms = 60000;
  std::uint64_t failure_threshold = 5;
  std::optional<std::string> pending_disable_reason;
  std::uint64_t events = 0;
  bool on_network = false;
  bool index_retry = false;
  bool suspended = false;
  std::optional<WatchEngineKind> engine;
  std::uint8_t parse_retry = 0;
  // A batch was held (root unreadable, or most of the library would go, or
  // what a copy in its place lacks): a full synchronisation is retried at
  // `held_retry_at` until one goes through. The engine stays detached where
  // the folder at the path is not the library's (a drive mounted again over
  // the root is not seen by watches set on the empty mount point); a folder
  // holding the library's files stays watched, so that whatever changes in
  // it, or the library's own folder put back in its place, is compared at once.
  bool held = false;
  std::string held_reason;
  std::optional<RemovalShare> held_removal;  // held by a mass removal, not by the root
  bool held_foreign = false;                 // the folder at the path holds none of the library's files
  std::optional<std::uint64_t> held_retry_at;
  // Unheld and waiting at `held_retry_at`: for the data folder's disk (an I/O
  // failure) rather than for free space.
  bool storage_wait = false;
  // Unheld and waiting at `held_retry_at` for the library's damaged catalogue
  // to be put back: the program's wait, which leaves the user's switch alone.
  bool catalogue_wait = false;
  // With catalogue_wait, when the damaged file is another of the data
  // folder's (core.db): its name there.
  std::string damaged_data_file;
  // Consecutive existence queries that found no root. A single failed query
  // (a sleeping disk, a network hiccup) must not switch watching off for good.
  std::uint8_t root_misses = 0;
};

// Whether a held library's folder stays watched (see `held`).
inline bool watched_while_held(const LibraryWatchState& s) { return s.held_removal && !s.held_foreign; }

// How often a held library tries its synchronisation again.
inline constexpr std::uint64_t kHeldRetryMs = 60000;

// Misses in a row before a root counts as gone.
inline constexpr std::uint8_t kRootMissesBeforeMissing = 2;

// Records one change at `now`; `dirs` absent means the whole library.
void record_event(LibraryWatchState& state, std::uint64_t now,
                  std::optional<std::set<std::string>> dirs);

// Pending and due at once: first = now - max_wait, last = now - debounce.
void arm_due_now(LibraryWatchState& state, std::uint64_t now, std::uint64_t debounce_ms,
                 std::uint64_t max_wait_ms);

// Compares folder paths component by component: repeated and trailing
// separators and "." do not count; letter case does.
bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace orvane::infra::watch
