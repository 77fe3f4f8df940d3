// Portable edition: the root matching at start-up and on request.
#include <set>

#include "domain_library/shared_state.h"
#include "base/logging.h"
#include "command_support.h"
#include "commands_library/register.h"
#include "database/db.h"
#include "database/shared_helpers.h"
#include "domain_library/root_matching.h"
#include "domain_library/storage_roots.h"
#include "domain_mutation/node_gone.h"
#include "matching_followup.h"
#include "relocated_library.h"
#include "platform/data_paths.h"
#include "scan/root_presence.h"
#include "startup/flags.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

// Gathers what a requested run needs, or gives the reason it can't run. The context holds a bare
// pointer to `db`, so the caller must keep its own reference until the run is over.
Result<dl::MatchingContext, std::string> matching_context(const shell::AppHandle& app, dbs::Db& db) {
  const auto& portable = platform::detect_portable_root();
  if (!portable) return unexpected(std::string("ポータブル版ではないためマッチングできません"));
  auto data = platform::data_root_in_effect();
  ORVANE_TRY(data);
  dl::MatchingContext ctx;
  ctx.db = &db;
  ctx.portable_root = *portable;
  ctx.data_folder = *data;
  ctx.mount_points = dl::read_mount_points();
  ctx.progress = main_window_progress(app);
  return ctx;
}

// Shared by both commands: an empty `only` runs over the libraries as a whole, an id restricts the
// run to that library. The context is built before the slot is taken, so a refusal there doesn't
// occupy the slot.
Reply run_matching(const CommandContext& ctx, std::optional<std::uint32_t> only) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto mc, matching_context(ctx.app, *db));
  // The same slot type guards search_library_roots, so a search and a matching run exclude each
  // other. It is held to the end of the function, follow-up included.
  dl::RootJobSlot slot;
  if (!slot.held()) return unexpected(std::string("マッチングは既に実行中です"));
  // The flag is shared by the whole process, and a cancel left from an earlier run would stop this
  // one. It is cleared only once the slot is held, so that a refused request can't wipe out a
  // cancel meant for the run in progress.
  infra::database::startup_matching_cancel_flag().store(false);
  const dl::StartupMatchOutcome outcome = dl::run_startup_root_matching(mc, only);
  for (const auto& uuid : outcome.relocated) on_library_relocated(ctx.app, uuid);
  const dl::StartupRootsReport report = dl::to_startup_roots_report(outcome);
  if (only) {
    dl::merge_startup_report(*only, report);
  } else {
    dl::store_startup_report(report);
  }
  // A full run counts as resolved whatever it found. A single run does so only when its report has
  // a resolved root: with `only` = 4 and resolved = 0 the argument is false, and the watcher isn't
  // told to refresh.
  after_matching(ctx.app, *db, !only || report.resolved > 0, only);
  return dl::startup_roots_report_json(report);
}

Reply run_portable_matching(const CommandContext& ctx) { return run_matching(ctx, std::nullopt); }

Reply run_portable_matching_single(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", id));
  return run_matching(ctx, id);
}

constexpr Body kBodies[] = {
    {"run_portable_matching", run_portable_matching},
    {"run_portable_matching_single", run_portable_matching_single},
};

}  // namespace

std::span<const Body> matching_bodies() { return kBodies; }

void match_library_roots_at_startup(const shell::AppHandle& app) {
  auto db = app.state().try_get<dbs::Db>();
  auto data = platform::data_root_in_effect();
  const auto& portable = platform::detect_portable_root();
  // Without any one of the three there is nothing to match against. Start-up goes on after the
  // warning, and no report is stored.
  if (!data || !db || !portable) {
    logging::record(logging::Level::Warn, "orvane", "OS 個別データ root を解決できないため起動時マッチングを行いません");
    return;
  }
  dl::MatchingContext mc;
  mc.db = db.get();
  mc.portable_root = *portable;
  mc.data_folder = *data;
  mc.mount_points = dl::read_mount_points();
  // Progress goes to the splash window here, not to the main window as in matching_context. A
  // failed emission is dropped, so it can't stop the matching.
  mc.progress = [app](const dl::MatchProgress& p) {
    (void)startup::emit_splash_match_progress(app, p.current, p.total, p.visited);
  };
  const auto outcome = dl::run_startup_root_matching(mc);
  for (const auto& uuid : outcome.relocated) on_library_relocated(app, uuid);
  // Cancelling alone doesn't bring the warning: a cancelled run with no failed and no partial
  // library logs nothing, yet its report is still stored below.
  if (!outcome.failed.empty() || !outcome.warnings.empty()) {
    logging::record(logging::Level::Warn, "orvane",
                    "同一ストレージ内で解決できなかった / 一部欠損のライブラリがあります (起動直後ダイアログで通知)",
                    {{"failed", std::to_string(outcome.failed.size())},
                     {"partial", std::to_string(outcome.warnings.size())},
                     {"cancelled", outcome.cancelled ? "true" : "false"}});
  }
  dl::store_startup_report(dl::to_startup_roots_report(outcome));
}

}  // namespace orvane::commands::library
