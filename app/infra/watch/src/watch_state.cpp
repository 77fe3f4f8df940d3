/*
 * Holds the bookkeeping for one library's pending changes, plus helpers for engine names and root
 * paths. A change opens or extends a pending window, and the set of dirty folders beside it
 * narrows the work, where an absent set means the whole library.
 */
#include "watch/watch_state.h"

#include <algorithm>

#include "base/unicode.h"

namespace orvane::infra::watch {

std::string_view engine_kind_name(WatchEngineKind kind) {
  switch (kind) {
    case WatchEngineKind::Usn: return "usn";
    case WatchEngineKind::FsEvents: return "fsevents";
    case WatchEngineKind::Fallback: return "fallback";
  }
  return "-";
}

void record_event(LibraryWatchState& state, std::uint64_t now,
                  std::optional<std::set<std::string>> dirs) {
  state.events = sat_add(state.events, 1);
  if (!state.pending) {
    state.pending = PendingWindow{now, now};
    state.dirty_dirs = std::move(dirs);
    return;
  }
  state.pending->last_event_at = std::max(state.pending->last_event_at, now);
  if (!state.dirty_dirs) return;  // whole library stays whole
  if (!dirs) {
    state.dirty_dirs.reset();
    return;
  }
  state.dirty_dirs->insert(dirs->begin(), dirs->end());
}

// Backdates the window so both limits have already passed: with now 20000, debounce 1500 and
// maximum wait 10000, the stamps become 10000 and 18500.
void arm_due_now(LibraryWatchState& state, std::uint64_t now, std::uint64_t debounce_ms,
                 std::uint64_t max_wait_ms) {
  state.pending = PendingWindow{sat_sub(now, max_wait_ms), sat_sub(now, debounce_ms)};
  state.dirty_dirs.reset();
}

namespace {
std::filesystem::path canonical_form(const std::filesystem::path& p) {
  std::filesystem::path n = p.lexically_normal();
  // Normalising keeps a trailing separator, so "/lib/" is cut to "/lib" here; "/" has no relative
  // part and stays.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}
}  // namespace

bool same_folder_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return canonical_form(a) == canonical_form(b);
}

}  // namespace orvane::infra::watch
