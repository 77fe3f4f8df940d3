// Pointing a library at the folder it moved to.
#include "domain_library/shared_state.h"
#include "base/logging.h"
#include "command_support.h"
#include "database/catalogue_attempts.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/write_gate.h"
#include "domain_library/root_jobs.h"
#include "domain_library/root_rebind.h"
#include "domain_library/root_search.h"
#include "domain_library/scan_job.h"
#include "domain_library/scan_queue.h"
#include "domain_library/storage_roots.h"
#include "domain_mutation/node_gone.h"
#include "domain_similarity/worker_signal.h"
#include "platform/data_paths.h"
#include "scan/root_presence.h"
#include "scan/scan_coordinator.h"
#include "relocated_library.h"

namespace orvane::commands::library {
namespace {

namespace dl = domain::library;
namespace dbs = infra::database;
using json::Json;

// The portable edition's root cache follows the rebind, in memory and on disk.
void update_root_cache(const shell::AppHandle& app, const std::string& uuid, const std::optional<std::string>& relative) {
  auto state = app.state().try_get<domain::library::RootCacheState>();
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

// What follows an adoption: the old place's similar segments go, the watcher
// re-reads its libraries, the root is no longer missing, the windows hear of
// it, and the analysis looks at the files again (watching stays off, so
// nothing else would wake it).
void after_rebind(const shell::AppHandle& app, std::uint32_t library_id) {
  if (auto db = app.state().try_get<dbs::Db>()) {
    auto libraries = dbs::load_libraries_by_ids(*db, {library_id});
    if (libraries && libraries->count(library_id)) {
      // Their root no longer matches anyway; the purge only frees the room.
      on_library_relocated(app, libraries->at(library_id).uuid);
    } else {
      logging::record(logging::Level::Warn, "orvane::startup_roots",
                      "類似区間の削除のための uuid 解決に失敗 (場所を変えたライブラリの古い区間が segments.db に残ります。照合で外れるため使われません)",
                      {{"library_id", std::to_string(library_id)},
                       {"error", libraries ? std::string("ライブラリが見つかりません") : libraries.error().display()}});
    }
  }
  if (auto control = app.state().try_get<domain::library::WatchControl>()) control->send(infra::watch::RefreshTargets{});
  if (auto presence = app.state().try_get<infra::scan::RootPresence>()) presence->clear_presence_mark(library_id);
  broadcast_data_changed(app, {"libraries"});
  wake_analysis(app);
}

// The rebind procedure with what it needs from the registry, then what
// follows an adoption. Holds the write gate's shared side for the procedure.
class Rebinder {
 public:
  Rebinder(const shell::AppHandle& app, std::shared_ptr<dbs::Db> db, std::shared_ptr<dbs::WriteGate> gate)
      : app_(app), db_(std::move(db)), gate_(std::move(gate)) {
    const auto& reg = app.state();
    coordinator_ = reg.try_get<infra::scan::ScanCoordinator>();
    queue_ = reg.try_get<dl::ScanQueue>();
    index_ = reg.try_get<dl::ScanIndexPort>();
    rc_.db = db_.get();
    rc_.coordinator = coordinator_.get();
    rc_.queue = queue_.get();
    rc_.index = index_.get();
    rc_.portable_root = platform::detect_portable_root();
    rc_.mount_points = dl::read_mount_points();
    rc_.update_root_cache = [app](const std::string& uuid, const std::optional<std::string>& relative) {
      update_root_cache(app, uuid, relative);
    };
    rc_.wake_analysis = [app] { wake_analysis(app); };
  }

  Result<dl::RebindOutcome, std::string> operator()(std::uint32_t id, const std::string& new_root) {
    // The library's catalogue another program holds is waited for with the
    // gate let go; the procedure then runs again from its start.
    Result<dl::RebindOutcome, std::string> outcome = dbs::run_change_in_attempts([&] {
      auto hold = gate_->shared();
      return dl::rebind_root(rc_, id, new_root);
    });
    if (outcome && outcome->adopted()) after_rebind(app_, id);
    return outcome;
  }

 private:
  shell::AppHandle app_;
  std::shared_ptr<dbs::Db> db_;
  std::shared_ptr<dbs::WriteGate> gate_;
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator_;
  std::shared_ptr<dl::ScanQueue> queue_;
  std::shared_ptr<dl::ScanIndexPort> index_;
  dl::RebindContext rc_;
};

Reply rebind_library_root(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto new_root, ctx.args.required<std::string>("newRoot"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY(domain::mutation::refuse_gone_node(*db, "library", id));
  ORVANE_TRY_ASSIGN(auto outcome, Rebinder(ctx.app, db, gate)(id, new_root));
  return dl::rebind_outcome_json(outcome);
}

Reply search_library_roots(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.required<std::string>("parent"));
  ORVANE_TRY_ASSIGN(auto ids, library_ids_arg(ctx, "libraryIds"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  dl::RootJobSlot slot;
  if (!slot.held()) return unexpected(std::string("ライブラリの場所の確認は既に実行中です"));
  Rebinder rebind(ctx.app, db, gate);
  dl::RootSearchContext sc;
  sc.db = db.get();
  sc.progress = main_window_progress(ctx.app);
  sc.adopt = [&rebind](std::uint32_t id, const std::string& root) { return rebind(id, root); };
  ORVANE_TRY_ASSIGN(auto reply, dl::find_library_roots(sc, parent, ids));
  return dl::root_search_reply_json(reply);
}

constexpr Body kBodies[] = {
    {"rebind_library_root", rebind_library_root},
    {"search_library_roots", search_library_roots},
};

}  // namespace

std::span<const Body> rebind_bodies() { return kBodies; }

}  // namespace orvane::commands::library
