// The library watcher's host on the real subsystems.
#include "watcher_host.h"

#include "app_events.h"
#include "assembly/second_stage.h"
#include "domain_library/shared_state.h"
#include "database/full_scan.h"
#include "domain_similarity/lamp_counts.h"
#include "startup/settings.h"

namespace orvane::assembly {
namespace {

namespace watch = infra::watch;

// Shared states are looked up at each call rather than held from construction. One that is not
// registered is skipped quietly, and one registered after the watcher was set up is still found.
class AppWatchEvents final : public watch::WatchEvents {
 public:
  AppWatchEvents(shell::AppHandle app, std::shared_ptr<infra::database::Db> db)
      : app_(std::move(app)), db_(std::move(db)) {}

  void broadcast_data_changed(const std::vector<std::string>& domains) override {
    // The namespace is spelled out because this member hides the free function of the same name;
    // unqualified, the call would find only the one-argument member and not compile.
    assembly::broadcast_data_changed(app_, domains);
  }
  Result<void, std::string> emit(const std::string& event, const std::string& json_payload) override {
    // With exceptions switched off, malformed text such as an unclosed brace gives a discarded
    // value instead of throwing, and it is returned as an error naming the event.
    auto payload = json::Json::parse(json_payload, nullptr, false);
    if (payload.is_discarded()) return unexpected("event payload is not JSON: " + event);
    return app_.emit_all(event, payload);
  }
  // A synchronised library may have new files to analyse: its lamp shows
  // them now, and the worker's next cycle analyses them.
  void refresh_pending_counts(std::uint32_t id, const std::string& uuid,
                              const std::string& root) override {
    if (auto similarity = app_.state().try_get<domain::similarity::SimilarityState>()) {
      // The progress callback takes its own copy of the handle, so it does not depend on this
      // object staying alive.
      auto app = app_;
      domain::similarity::LampContext lamp{
          *db_, *similarity, domain::similarity::process_absent_checker(),
          domain::similarity::process_lamp_book(), [app](const json::Json& payload) {
            return app.emit_all(domain::similarity::kProgressEvent, payload);
          }};
      domain::similarity::refresh_pending_counts(lamp, id, uuid, root);
    }
    // Outside the branch on purpose of order: the lamp counts are refreshed first when the
    // similarity state exists, and the analysis is woken whether it exists or not.
    wake_analysis(app_);
  }
  void mark_vanished_roots(const std::vector<std::pair<std::uint32_t, std::string>>& entries) override {
    if (auto presence = app_.state().try_get<domain::library::RootPresenceState>())
      infra::scan::mark_vanished_roots(*db_, *presence, entries);
  }

 private:
  shell::AppHandle app_;
  std::shared_ptr<infra::database::Db> db_;
};

class IndexOpsUpdater final : public watch::IndexUpdater {
 public:
  explicit IndexOpsUpdater(std::shared_ptr<SearchIndexOps> ops) : ops_(std::move(ops)) {}
  Result<bool, std::string> save_library_incremental(std::uint32_t library_id, const std::string& uuid) override {
    return ops_->save_library_incremental(library_id, uuid);
  }
  Result<void, std::string> compose_and_swap() override { return ops_->compose_and_swap(); }
  Result<void, std::string> save_all_libraries() override { return ops_->save_all_libraries(); }
  // The build report is dropped, so a caller of this interface has nothing to pass to
  // save_rebuilt; save_all_libraries needs no report.
  Result<void, std::string> rebuild_and_swap() override {
    auto report = ops_->rebuild_and_swap();
    ORVANE_TRY(report);
    return {};
  }
  // Goes to the database behind the index operations, not to the index files, so the error has to
  // be turned into display text here.
  Result<void, std::string> prune_audio_features(const std::string& uuid) override {
    auto pruned = infra::database::prune_audio_features(ops_->db(), uuid);
    if (!pruned) return unexpected(pruned.error().display());
    return {};
  }

 private:
  std::shared_ptr<SearchIndexOps> ops_;
};

}  // namespace

// The body works on the members, since db_in, index_in and gate_in are already moved from. A
// parameter called db or gate would hide its member there and be null.
WatcherHost::WatcherHost(const shell::AppHandle& app, std::shared_ptr<infra::database::Db> db_in,
                         std::shared_ptr<SearchIndexOps> index_in,
                         std::shared_ptr<infra::scan::ScanCoordinator> coordinator,
                         std::shared_ptr<infra::database::WriteGate> gate_in)
    : db(std::move(db_in)), index_ops(std::move(index_in)), gate(std::move(gate_in)) {
  catalogue = std::make_unique<watch::DbWatchCatalogue>(*db);
  events = std::make_unique<AppWatchEvents>(app, db);
  // The coordinator is handed on here before it is moved into the context below; swapping the two
  // would give the syncer a null pointer.
  syncer = std::make_unique<watch::DbLibrarySyncer>(*db, gate->fair_gate(), coordinator);
  index = std::make_unique<IndexOpsUpdater>(index_ops);
  // The context holds plain pointers to objects this host owns, so the host must outlive whatever
  // uses the context; the worker's closure keeps it alive for that. The held-libraries state is
  // not set here: start_library_watcher adds it before the thread starts.
  context.catalogue = catalogue.get();
  context.events = events.get();
  context.syncer = syncer.get();
  context.index = index.get();
  context.coordinator = std::move(coordinator);
  // The same gate the syncer was given, so both wait on one lock; the gate member keeps it alive
  // behind this plain pointer.
  context.write_gate = &gate->fair_gate();
  context.root_exists = watch::folder_exists;
  context.classify_volume = watch::classify_root_volume;
  // A function rather than a number, so the interval is asked for at each call and not fixed when
  // the host is built.
  context.reconcile_setting_ms = [] { return std::uint64_t{startup::watch_reconcile_interval_ms()}; };
}

}  // namespace orvane::assembly
