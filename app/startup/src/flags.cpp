// Start-up flags, splash phases and the one-time hand-off.
#include "startup/flags.h"

#include <mutex>

#include "base/logging.h"
#include "domain_mutation/exit_stop.h"
#include "shell/window_host.h"

namespace orvane::startup {
namespace {

// Holds the start-up state that threads share: atomic flags, and three values each behind its own
// mutex. The hand-off ties them together: once the index is ready and the splash is closed,
// finish_startup_handoff calls the stored targets and sends any waiting notice, once per process.
// Targets and notice must therefore be stored before the second of the two flags is followed by
// that call.
std::atomic<bool> g_index_ready{false};
std::atomic<bool> g_splash_closed{false};
std::atomic<bool> g_handoff_done{false};
std::atomic<bool> g_exiting{false};

std::mutex g_phase_mutex;
std::optional<std::string> g_phase;  // none until the first phase is published

std::mutex g_notice_mutex;
std::optional<PortableAiNotice> g_notice;

std::mutex g_targets_mutex;
HandoffTargets g_targets;

}  // namespace

bool startup_index_ready() { return g_index_ready.load(); }
void mark_startup_index_ready() { g_index_ready.store(true); }
bool splash_closed() { return g_splash_closed.load(); }
void mark_splash_closed() { g_splash_closed.store(true); }
bool app_exiting() { return g_exiting.load(); }
void mark_app_exiting() {
  // The flag is set first, so whoever sees changes stopped can already read that the program is
  // exiting.
  g_exiting.store(true);
  domain::mutation::stop_changes_for_exit();
}

void set_splash_phase(const shell::AppHandle& app, std::string_view phase) {
  {
    // Stored before it is sent, so a page that missed the event can still get the phase from
    // current_splash_phase. The lock ends before the emit.
    std::lock_guard lock(g_phase_mutex);
    g_phase = std::string(phase);
  }
  (void)app.emit_to(shell::kSplashLabel, "splash-phase", json::Json(std::string(phase)));
}

std::optional<std::string> current_splash_phase() {
  std::lock_guard lock(g_phase_mutex);
  return g_phase;
}

Result<void, std::string> emit_splash_match_progress(const shell::AppHandle& app, std::uint64_t current,
                                                     std::uint64_t total, std::uint32_t visited) {
  json::Json payload = json::Json::object();
  payload["current"] = current;
  payload["total"] = total;
  payload["visited"] = visited;
  return app.emit_to(shell::kSplashLabel, "splash-match-progress", payload);
}

void leave_portable_ai_notice(PortableAiNotice notice) {
  // One notice is kept; a later one replaces it.
  std::lock_guard lock(g_notice_mutex);
  g_notice = notice;
}

void set_handoff_targets(HandoffTargets targets) {
  std::lock_guard lock(g_targets_mutex);
  g_targets = std::move(targets);
}

void finish_startup_handoff(const shell::AppHandle& app) {
  // Can be called after either flag is set, in any order: with the index ready but the splash open
  // it returns, and the call after the splash closes goes on.
  if (!startup_index_ready() || !splash_closed()) return;
  // Comes after the flag check, or an early call would use up the single hand-off. If two threads
  // get here together, exchange lets one through.
  if (g_handoff_done.exchange(true)) return;
  HandoffTargets targets;
  {
    std::lock_guard lock(g_targets_mutex);
    // Copied so that the targets run without the lock; one that called set_handoff_targets would
    // otherwise deadlock.
    targets = g_targets;
  }
  if (targets.watcher_startup_done) targets.watcher_startup_done();
  if (targets.wake_root_check) targets.wake_root_check();
  std::optional<PortableAiNotice> notice;
  {
    std::lock_guard lock(g_notice_mutex);
    // Takes the notice and leaves none behind, so it cannot be sent twice.
    notice.swap(g_notice);
  }
  if (!notice) return;
  json::Json payload = json::Json::object();
  payload["disabled"] = notice->disabled;
  payload["failed"] = notice->failed;
  if (auto sent = app.emit_all("portable-ai-adjusted", payload); !sent) {
    logging::record(logging::Level::Warn, "orvane", "ポータブル AI 連携: 起動時告知の emit に失敗",
                    {{"error", sent.error()}});
  }
}

void reset_flags_for_tests() {
  g_index_ready = false;
  g_splash_closed = false;
  g_handoff_done = false;
  g_exiting = false;
  {
    std::lock_guard lock(g_phase_mutex);
    g_phase.reset();
  }
  {
    std::lock_guard lock(g_notice_mutex);
    g_notice.reset();
  }
  set_handoff_targets({});
}

}  // namespace orvane::startup
