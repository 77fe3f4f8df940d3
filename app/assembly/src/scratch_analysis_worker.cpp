// The scratch analysis thread on the real scratch store: its wake-up signal in
// the state registry, its host and its thread, stopped by the exit callback.
#include "scratch_analysis_worker.h"

#include "analysis_worker.h"
#include "app_events.h"
#include "assembly/second_stage.h"
#include "base/logging.h"
#include "base/named_thread.h"
#include "domain_change_events/scratch_changed.h"
#include "database/db.h"
#include "domain_scratch/analysis_records.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/progress_event.h"
#include "domain_similarity/results_room.h"
#include "domain_similarity/scratch_analysis.h"
#include "infra_models/audio_embedder.h"
#include "platform/process.h"
#include "startup/background_threads.h"
#include "startup/flags.h"

namespace orvane::assembly {
namespace {

namespace similarity = domain::similarity;
namespace ds = domain::scratch;

// Keeps the value and replaces a database error by its display text; the void case is split off
// because it has no value to return.
template <typename T>
Result<T, std::string> as_text(Result<T, infra::database::DbError> r) {
  if (!r) return unexpected(r.error().display());
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

// Connects the scratch analysis loop to the scratch store, the windows and the disk. attach() must
// have returned true before a method that goes through store() is called, because store()
// dereferences store_ without a check.
class AppScratchHost final : public similarity::ScratchAnalysisHost {
 public:
  explicit AppScratchHost(shell::AppHandle app) : app_(std::move(app)) {}

  bool exiting() override { return startup::app_exiting(); }
  Result<std::vector<similarity::StoredScratchEmbedding>, std::string> stored_embeddings() override {
    auto rows = ds::stored_scratch_embeddings(store());
    if (!rows) return unexpected(rows.error().display());
    std::vector<similarity::StoredScratchEmbedding> out;
    // The embedding bytes are moved out of the rows, which are discarded afterwards, so large
    // values are not copied.
    for (auto& r : *rows) out.push_back({r.id, std::move(r.value)});
    return out;
  }
  Result<std::vector<similarity::ScratchJobRow>, std::string> unanalysed_items() override {
    auto jobs = ds::scratch_analysis_jobs(store());
    if (!jobs) return unexpected(jobs.error().display());
    std::vector<similarity::ScratchJobRow> out;
    // The store says what an item still needs, while the loop's row says what it already has, so
    // both flags are inverted. An item that needs a waveform but no embedding becomes false, true.
    for (auto& j : *jobs) out.push_back({j.id, j.path, {}, j.size_bytes, !j.needs_waveform, !j.needs_embedding});
    return out;
  }
  std::uint64_t deletion_generation() override { return store().removal_generation(); }
  Result<bool, std::string> item_exists(std::uint32_t id) override { return as_text(ds::scratch_item_exists(store(), id)); }
  // Loads the stored embedding and reports whether there was one. An item without an embedding is
  // an ordinary false; the error is kept for a read that failed.
  Result<bool, std::string> embedding_exists(std::uint32_t id) override {
    auto stored = ds::load_scratch_embedding(store(), id);
    if (!stored) return unexpected(stored.error().display());
    return stored->has_value();
  }
  Result<void, std::string> store_waveform(std::uint32_t id, std::span<const std::byte> peaks,
                                           std::optional<std::span<const std::byte>> spectrum) override {
    return as_text(ds::store_scratch_waveform(store(), id, peaks, spectrum));
  }
  Result<void, std::string> store_embedding(std::uint32_t id, std::span<const std::byte> value) override {
    return as_text(ds::store_scratch_embedding(store(), id, value));
  }
  Result<void, std::string> update_format(std::uint32_t id, bool complete,
                                          std::optional<double> decoded_seconds) override {
    return as_text(ds::update_scratch_format(store(), id, complete, decoded_seconds));
  }
  Result<void, std::string> mark_failed(std::uint32_t id, std::int64_t now_secs) override {
    return as_text(ds::mark_scratch_analysis_failed(store(), id, now_secs));
  }
  Result<std::uint32_t, std::string> count_failed() override { return as_text(ds::count_failed_scratch_items(store())); }
  // The run's numbers pass through the process-wide lamp ledger before they are sent, so the
  // payload is built from both. A failed send is logged and goes no further: the analysis does not
  // depend on a window having received its progress.
  void progress(const similarity::RunProgress& p) override {
    auto payload = similarity::ledgered_progress_json(
        similarity::process_lamp_book().ledger(),
        similarity::ProgressPayload::run(0, p.done, p.total, p.active, p.eta_secs, p.failed, 0, p.unstored,
                                         p.store_error));
    if (auto sent = app_.emit_all(similarity::kProgressEvent, payload); !sent)
      logging::record(logging::Level::Warn, "orvane::scratch", "解析進捗の通知に失敗", {{"error", sent.error()}});
  }
  void notify_changed() override { domain::change_events::notify_scratch_changed(app_); }
  // Searches the program's folder and the data folder, as the library worker's host does. The data
  // folder is the parent of the Db's own folder; an unknown program path or a missing Db leaves
  // that place empty.
  std::optional<std::filesystem::path> audio_model_path() override {
    auto exe = platform::executable_path();
    auto db = app_.state().try_get<infra::database::Db>();
    return infra::models::clap_model_path(exe ? exe->parent_path() : std::filesystem::path(),
                                          db ? db->data_dir().parent_path() : std::filesystem::path());
  }

  bool data_disk_has_room() override {
    auto db = app_.state().try_get<infra::database::Db>();
    // Without a Db there is no folder to measure, and the answer is true, so a missing Db does not
    // by itself hold the work back.
    return !db || similarity::data_disk_has_room(db->data_dir());
  }

  // Present while the thread runs: the loop starts only with a store.
  ds::ScratchStore& store() { return *store_; }
  // Takes a shared reference to the store and keeps it, so the store lives at least as long as
  // this host. Returns false when no store is registered, in which case the thread must not enter
  // the loop.
  bool attach() {
    store_ = app_.state().try_get<ds::ScratchStore>();
    return store_ != nullptr;
  }

 private:
  shell::AppHandle app_;
  std::shared_ptr<ds::ScratchStore> store_;
};

// Registers the signal before the thread is spawned, so wake_startup_analysis can find it as soon
// as the worker has been started. The start function does not report a missing store, Db or
// SimilarityState as an error; the thread finds that out itself and ends.
Result<void, std::string> start_scratch_analysis(const shell::AppHandle& app) {
  auto signal = std::make_shared<similarity::ScratchAnalysisSignal>();
  app.state().manage(signal);
  auto host = std::make_shared<AppScratchHost>(app);
  auto thread = NamedThread::spawn("scratch-analysis", [app, host, signal] {
    run_guarded("scratch-analysis", [&] {
      // Looked up on the new thread and held in local shared pointers: the loop takes plain
      // references to both, and these locals keep the objects alive until it returns.
      auto db = app.state().try_get<infra::database::Db>();
      auto state = app.state().try_get<similarity::SimilarityState>();
      // Without a scratch store (it failed to open) there is nothing to analyse.
      if (!db || !state || !host->attach()) return;
      similarity::scratch_analysis_loop(*host, *db, *state, *signal);
    });
  });
  if (!thread) return unexpected(thread.error().message);
  auto threads = app.state().try_get<startup::BackgroundThreads>();
  if (!threads) return unexpected(std::string("scratch analysis: BackgroundThreads not registered"));
  // The thread is handed over together with a callback that closes the signal the loop was given.
  // A thread that has already ended for want of a store is handed over in the same way.
  threads->add("scratch-analysis", std::move(*thread), [signal] { signal->close(); });
  return {};
}

}  // namespace

startup::WorkerStart scratch_analysis_worker() { return {"scratch analysis", start_scratch_analysis}; }

// Wakes the two workers independently: a worker whose signal is not registered is skipped, and the
// other one is still woken.
void wake_startup_analysis(const shell::AppHandle& app) {
  wake_analysis(app);
  if (auto signal = app.state().try_get<similarity::ScratchAnalysisSignal>()) signal->wake();
}

}  // namespace orvane::assembly
