// The background analysis worker on the real subsystems: its wake-up signal in
// the state registry and its thread, stopped by the exit callback.
#include "analysis_worker.h"

#include "app_events.h"

#include "domain_library/scan_job.h"
#include "domain_library/shared_state.h"
#include "base/logging.h"
#include "base/named_thread.h"
#include "database/db.h"
#include "domain_similarity/analysis_run.h"
#include "domain_similarity/governor.h"
#include "domain_similarity/worker.h"
#include "infra_models/audio_embedder.h"
#include "infra_models/embedding_pool.h"
#include "platform/process.h"
#include "scan/scan_coordinator.h"
#include "startup/background_threads.h"
#include "startup/flags.h"

namespace orvane::assembly {
namespace {

namespace similarity = domain::similarity;

// Reads the program's shared states through the registry for the worker loop. The Db and the
// SimilarityState are kept as shared pointers once found, so the raw pointers handed out stay
// valid as long as this host. The other states are looked up on each call, and a missing one gives
// a neutral answer: not busy, zero claims, not marked missing.
class AppWorkerHost final : public similarity::WorkerHost {
 public:
  explicit AppWorkerHost(shell::AppHandle app) : app_(std::move(app)) {}

  infra::database::Db* db() override {
    // A failed look-up leaves db_ null, so the next call tries the registry again; after the first
    // success the registry is no longer asked.
    if (!db_) db_ = app_.state().try_get<infra::database::Db>();
    return db_.get();
  }
  bool exiting() override { return startup::app_exiting(); }
  bool library_busy(std::uint32_t id) override {
    auto coordinator = app_.state().try_get<infra::scan::ScanCoordinator>();
    return coordinator && coordinator->is_library_scan_busy(id);
  }
  std::uint64_t library_claim_count(std::uint32_t id) override {
    auto coordinator = app_.state().try_get<infra::scan::ScanCoordinator>();
    // Zero stands both for "no scans counted" and for "no coordinator registered"; a caller cannot
    // tell the two apart.
    return coordinator ? coordinator->library_scan_count(id) : 0;
  }
  bool root_marked_missing(std::uint32_t id) override {
    auto presence = app_.state().try_get<domain::library::RootPresenceState>();
    return presence && presence->is_marked_missing(id);
  }
  Result<void, std::string> emit(const json::Json& payload) override {
    return app_.emit_all(similarity::kProgressEvent, payload);
  }
  // One rule for the threads started and the sessions loaded.
  std::uint32_t parallelism() override { return static_cast<std::uint32_t>(infra::models::clap_pool_size()); }
  similarity::SimilarityState* similarity() override {
    if (!similarity_) similarity_ = app_.state().try_get<similarity::SimilarityState>();
    return similarity_.get();
  }
  // The model folder beside the program (its resources), else in the data folder.
  std::optional<std::filesystem::path> audio_model_path() override {
    // When the program's own path cannot be found, the resources folder is passed as an empty path
    // and the look-up still goes ahead with the data folder.
    auto exe = platform::executable_path();
    const std::filesystem::path resources = exe ? exe->parent_path() : std::filesystem::path();
    auto* database = db();
    // The Db lives in "db_v5" inside the data folder.
    return infra::models::clap_model_path(resources,
                                          database ? database->data_dir().parent_path() : std::filesystem::path());
  }
  std::uint32_t governor() override { return registered_analysis_governor(app_.state()); }
  // The index patch a scan's or the watcher's change takes, then the usual
  // announcement: the window's open lists read the new lengths.
  bool lengths_corrected(std::uint32_t library_id, const std::string& uuid) override {
    // Becomes true only when the index took the new length. It stays false when the update failed,
    // which is logged, and when no ScanIndexPort is registered, which is not logged.
    bool held = false;
    if (auto index = app_.state().try_get<domain::library::ScanIndexPort>()) {
      auto updated = domain::library::update_library_index(*index, library_id, uuid);
      held = updated.has_value();
      if (!updated) {
        logging::record(logging::Level::Warn, "orvane::similarity",
                        "解析で直した長さを検索インデックスに反映できません (次のサイクルで再試行)",
                        {{"library_id", std::to_string(library_id)}, {"error", updated.error()}});
      }
    }
    // Sent whatever became of the index patch: the announcement concerns the catalogue's change,
    // while the return value tells the caller about the index alone.
    broadcast_data_changed(app_, {"libraries"});
    return held;
  }
  std::size_t embedder_pool_size() override { return infra::models::clap_pool_size(); }

 private:
  shell::AppHandle app_;
  std::shared_ptr<infra::database::Db> db_;
  std::shared_ptr<similarity::SimilarityState> similarity_;
};

// The signal is registered before the thread is spawned, so a wake-up can reach it from the loop's
// first moment. The thread's closure holds the host and the signal as shared pointers, which keeps
// both alive after this function has returned.
Result<void, std::string> start_analysis_worker(const shell::AppHandle& app) {
  auto signal = std::make_shared<similarity::SimilarityWorkerSignal>();
  app.state().manage(signal);
  auto host = std::make_shared<AppWorkerHost>(app);
  auto thread = NamedThread::spawn("analysis-worker", [host, signal] {
    run_guarded("analysis-worker", [&] { similarity::similarity_worker_loop(*host, *signal); });
  });
  if (!thread) return unexpected(thread.error().message);
  auto threads = app.state().try_get<startup::BackgroundThreads>();
  if (!threads) return unexpected(std::string("analysis worker: BackgroundThreads not registered"));
  // The stop callback holds its own reference to the signal and closes it; this is how the exit
  // reaches the loop, which was given the same signal.
  threads->add("analysis-worker", std::move(*thread), [signal] { signal->close(); });
  return {};
}

}  // namespace

// States that are not registered are passed on as null, and a missing coordinator counts as not
// busy. The three local shared pointers keep the states alive while the governor is worked out,
// including the coordinator that the lambda reads by reference.
std::uint32_t registered_analysis_governor(const shell::StateRegistry& registry) {
  auto state = registry.try_get<similarity::GovernorState>();
  auto playback = registry.try_get<similarity::PlaybackActivity>();
  auto coordinator = registry.try_get<infra::scan::ScanCoordinator>();
  return similarity::analysis_governor(
      state.get(), playback.get(), [&] { return coordinator && coordinator->coordinator_busy(); });
}

startup::WorkerStart analysis_worker() { return {"analysis worker", start_analysis_worker}; }

// The signal is looked up on each call rather than cached, so a call made before
// start_analysis_worker has registered it finds nothing and returns.
void wake_analysis(const shell::AppHandle& app) {
  if (auto signal = app.state().try_get<similarity::SimilarityWorkerSignal>()) signal->wake();
}

}  // namespace orvane::assembly
