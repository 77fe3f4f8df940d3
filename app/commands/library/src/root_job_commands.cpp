// The root jobs of the front-end: location verification and cancelling
// whichever root job runs.
#include "domain_library/shared_state.h"
#include "command_support.h"
#include "database/db.h"
#include "database/shared_helpers.h"
#include "domain_library/root_jobs.h"
#include "domain_library/root_verification.h"
#include "platform/data_paths.h"
#include "scan/root_presence.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

// The portable edition is refused before the slot is tried, so a refusal there never occupies it.
// A failed verification returns early, before the broadcast and the watcher refresh.
Reply verify_library_locations(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  if (platform::detect_portable_root()) {
    return unexpected(std::string("ポータブル版ではこの確認を使いません (マッチングを使います)"));
  }
  // The slot lives until the function returns, so the broadcast and the refresh still happen
  // within its scope.
  dl::RootJobSlot slot;
  if (!slot.held()) return unexpected(std::string("ライブラリの場所の確認は既に実行中です"));
  // RootPresence is optional: without it the verification receives a null pointer and the command
  // goes on.
  auto presence = ctx.app.state().try_get<infra::scan::RootPresence>();
  ORVANE_TRY_ASSIGN(auto report, dl::verify_library_locations(*db, presence.get(), main_window_progress(ctx.app)));
  broadcast_data_changed(ctx.app, {"libraries"});
  if (auto control = ctx.app.state().try_get<domain::library::WatchControl>()) control->send(infra::watch::RefreshTargets{});
  return dl::verification_report_json(report);
}

// Only raises the flag and replies at once; it neither waits for a job to stop nor tells whether
// one was running.
Reply cancel_startup_matching(const CommandContext&) {
  infra::database::startup_matching_cancel_flag().store(true);
  return Json(nullptr);
}

constexpr Body kBodies[] = {
    {"verify_library_locations", verify_library_locations},
    {"cancel_startup_matching", cancel_startup_matching},
};

}  // namespace

// The sink holds its own copy of the handle, so it may outlive the reference passed in. A failed
// emit is ignored, as lost progress must not stop the job.
dl::MatchProgressSink main_window_progress(const shell::AppHandle& app) {
  return [app](const dl::MatchProgress& p) {
    Json payload = {{"current", p.current}, {"total", p.total}, {"visited", p.visited}};
    (void)app.emit_to(shell::kMainLabel, "portable-match-progress", payload);
  };
}

std::span<const Body> root_job_bodies() { return kBodies; }

}  // namespace orvane::commands::library
