// Pointing a library at the folder it moved to.
#include "assembly/shared_state.h"
#include "base/logging.h"
#include "command_support.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_library/root_rebind.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "domain_library/storage_roots.h"
#include "platform/data_paths.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

// The portable edition's root cache follows the rebind, in memory and on disk.
void update_root_cache(const shell::AppHandle& app, const std::string& uuid, const std::optional<std::string>& relative) {
  auto state = app.state().try_get<assembly::RootCacheState>();
  if (!state) return;
  auto guard = state->cache.lock_ignoring_poison();
  infra::scan::RootCache& cache = *guard;
  cache.version = 1;
  if (relative) {
    cache.entries[uuid] = *relative;
  } else {
    cache.entries.erase(uuid);
  }
  if (auto saved = infra::scan::save_root_cache(cache, state->folder); !saved) {
    logging::record(logging::Level::Warn, "orvane::startup_roots",
                    "ライブラリルートキャッシュを保存できません (rebind 後・次回はフル探索になります) uuid=" + uuid +
                        " path=" + (state->folder / infra::scan::kRootCacheFileName).string() + ": " + saved.error().message);
  }
}

// What follows an adoption: the watcher re-reads its libraries, the root is
// no longer missing, the windows hear of it.
void after_rebind(const shell::AppHandle& app, std::uint32_t library_id) {
  if (auto control = app.state().try_get<assembly::WatchControl>()) control->send(infra::watch::RefreshTargets{});
  if (auto presence = app.state().try_get<infra::scan::RootPresence>()) presence->clear_presence_mark(library_id);
  broadcast_data_changed(app, {"libraries"});
}

Reply rebind_library_root(const CommandContext& ctx) {
  LIB_TRY_ASSIGN(id, ctx.args.required<std::uint32_t>("libraryId"));
  LIB_TRY_ASSIGN(new_root, ctx.args.required<std::string>("newRoot"));
  LIB_TRY_ASSIGN(db, ctx.args.state<dbs::Db>("db"));
  LIB_TRY_ASSIGN(gate, ctx.args.state<dbs::WriteGate>("gate"));
  const auto& reg = ctx.app.state();
  auto coordinator = reg.try_get<infra::scan::ScanCoordinator>();
  auto queue = reg.try_get<dl::ScanQueue>();
  auto index = reg.try_get<dl::ScanIndexPort>();
  dl::RebindContext rc;
  rc.db = db.get();
  rc.coordinator = coordinator.get();
  rc.queue = queue.get();
  rc.index = index.get();
  rc.portable_root = platform::detect_portable_root();
  rc.mount_points = dl::read_mount_points();
  auto app = ctx.app;
  rc.update_root_cache = [app](const std::string& uuid, const std::optional<std::string>& relative) {
    update_root_cache(app, uuid, relative);
  };
  Result<dl::RebindOutcome, std::string> outcome = [&] {
    auto hold = gate->shared();
    return dl::rebind_root(rc, id, new_root);
  }();
  if (!outcome) return unexpected(outcome.error());
  if (outcome->adopted()) after_rebind(ctx.app, id);
  return dl::rebind_outcome_json(*outcome);
}

constexpr Body kBodies[] = {
    {"rebind_library_root", rebind_library_root},
};

}  // namespace

std::span<const Body> rebind_bodies() { return kBodies; }

}  // namespace orvane::commands::library
