#pragma once
// Process-wide start-up values read across the program: whether the start-up
// index is ready, whether the application closed its splash window, whether
// the application is exiting, and the last splash phase. The hand-off that
// releases the watchers runs once, when both of the first two hold.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app_handle.h"

namespace orvane::startup {

inline constexpr std::string_view kPhaseLibraryMatching = "library-matching";
inline constexpr std::string_view kPhaseIndexLoading = "index-loading";
inline constexpr std::string_view kPhaseIndexBuilding = "index-building";

// Set once, never reset. Sequentially consistent.
bool startup_index_ready();
void mark_startup_index_ready();
bool splash_closed();
void mark_splash_closed();
bool app_exiting();
// Also stops the change that runs, before its next step (exit_stop.h).
void mark_app_exiting();

// Stores the phase and sends `splash-phase` to the splash window; an emission
// failure is ignored. Any thread.
void set_splash_phase(const shell::AppHandle& app, std::string_view phase);
// None until the first phase is published.
std::optional<std::string> current_splash_phase();

// `splash-match-progress` {current, total, visited} to the splash window, as
// the start-up matching of moved library roots goes; returns the emission error.
Result<void, std::string> emit_splash_match_progress(const shell::AppHandle& app, std::uint64_t current,
                                                     std::uint64_t total, std::uint32_t visited);

// What the portable AI check left for the hand-off.
struct PortableAiNotice {
  bool disabled = false;
  bool failed = false;
};
void leave_portable_ai_notice(PortableAiNotice notice);

// Messages the hand-off sends; set by the watcher and root-check owners.
struct HandoffTargets {
  std::function<void()> watcher_startup_done;  // WatchControl's start-up-done message
  std::function<void()> wake_root_check;       // RootPresenceState's wake message
};
void set_handoff_targets(HandoffTargets targets);

// Runs steps 2-5 of the hand-off once, when the index is ready and the splash
// was closed by the application. Safe to call from several threads at once.
void finish_startup_handoff(const shell::AppHandle& app);

// Tests only: puts every value back to its start.
void reset_flags_for_tests();

}  // namespace orvane::startup
