#include "domain_similarity/worker.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/full_scan.h"
#include "database/libraries.h"
#include "domain_similarity/absent_check.h"
#include "domain_similarity/analysis_run.h"
#include "domain_similarity/full_scan_fold.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/parked_rows.h"
#include "domain_similarity/results_room.h"
#include "owed_lengths.h"
#include "platform/process.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

std::string text(std::uint64_t v) { return std::to_string(v); }
std::uint32_t saturate_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

// The candidates whose file is not on disk now (asked off this thread, with a
// time limit per answer).
std::set<std::int64_t> absent_files(AbsentFileChecker& checker, const std::string& uuid,
                                    const std::map<std::int64_t, dbs::AnalysisWorkItem>& candidates,
                                    bool skip) {
  std::map<std::int64_t, std::filesystem::path> paths;
  for (const auto& [id, work] : candidates) paths.emplace(id, work.path);
  return checker.check(uuid, paths, skip);
}

std::string decimals(double v, int places) { return fmt::format("{:.{}f}", v, places); }

// The scan coordinator as the host tells of it, for the analysis's stop test.
class HostScans final : public dbs::ScanCoordinatorAccess {
 public:
  explicit HostScans(WorkerHost& host) : host_(host) {}
  bool is_scanning(std::uint32_t library_id) override { return host_.library_busy(library_id); }
  std::uint64_t scan_epoch(std::uint32_t library_id) override { return host_.library_claim_count(library_id); }
  bool cancel_requested(std::uint32_t) override { return false; }

 private:
  WorkerHost& host_;
};

class Cycle {
 public:
  Cycle(WorkerHost& host, dbs::Db& db, std::set<std::uint32_t>* unstored, std::set<std::uint32_t> retrying)
      : host_(host), db_(db), scans_(host), unstored_(unstored), retrying_(std::move(retrying)) {}

  std::set<std::uint32_t> run() {
    run_libraries();
    return std::move(deferred_);
  }

 private:
  void run_libraries() {
    prepare_index();
    auto libraries = dbs::load_library_roots(db_);
    if (!libraries) {
      logging::record(Level::Warn, kLog, "library 一覧の取得に失敗", {{"error", libraries.error().display()}});
      return;
    }
    for (const auto& library : *libraries) {
      if (host_.exiting()) return;
      first_pass(library);
    }
    for (const auto& library : *libraries) {
      if (host_.exiting()) return;
      second_pass(library);
    }
  }

  // Loads the similarity index once per process; a failure leaves the cycle
  // without embeddings (retried by the next cycle).
  void prepare_index() {
    SimilarityState* state = host_.similarity();
    if (state == nullptr) return;
    if (auto loaded = load_similarity_index(db_, *state); !loaded) {
      logging::record(Level::Warn, kLog, "埋め込みインデックスのロードに失敗 (このサイクルは波形のみ)",
                      {{"error", loaded.error().display()}});
      return;
    }
    similarity_ = state;
  }

  void rebuild_segment(std::uint32_t id, const std::string& uuid, std::string_view failed_text) {
    if (auto rebuilt = rebuild_library_segment(db_, *similarity_, static_cast<std::int32_t>(id), uuid); !rebuilt) {
      logging::record(Level::Warn, kLog, failed_text, {{"library_id", text(id)}, {"error", rebuilt.error().display()}});
    }
  }

  // The model pool, loaded the first time a library has files to embed.
  std::vector<infra::models::AudioEmbedder*> embedders() {
    if (!pool_loaded_) {
      pool_loaded_ = true;
      if (similarity_ != nullptr) pool_ = infra::models::load_audio_embedder_pool(host_.audio_model_path(), host_.embedder_pool_size());
    }
    std::vector<infra::models::AudioEmbedder*> out;
    for (auto& e : pool_) out.push_back(e.get());
    return out;
  }

  void emit(const ProgressPayload& p, std::string_view failure) {
    if (auto sent = host_.emit(ledgered_progress_json(host_.lamp_book().ledger(), p)); !sent) {
      logging::record(Level::Warn, kLog, failure, {{"error", sent.error()}});
    }
  }
  void clear_lamp(std::uint32_t id) {
    if (lamps_.erase(id) == 0) return;
    emit(ProgressPayload::cleared(id), "進捗イベントの emit に失敗");
  }

  // The held-back counts of the lamp (nothing without the similarity state,
  // which keeps the parked rows).
  void report_counts(std::uint32_t id, const std::string& uuid, bool full_update,
                     std::uint32_t failed, std::uint32_t decoder_missing = 0) {
    if (similarity_ == nullptr) return;
    LampContext lamp{db_, *similarity_, host_.absent_checker(), host_.lamp_book(),
                     [this](const json::Json& payload) { return host_.emit(payload); }};
    report_library_counts(lamp, id, uuid, full_update, failed, decoder_missing);
  }

  // Takes the parked files out of the list; the number kept out.
  std::uint32_t recheck_parked(const std::string& uuid, std::vector<WorkItem>& list) {
    return similarity_ != nullptr ? recheck_parked_jobs(db_, *similarity_, uuid, list) : 0;
  }

  // The full scan's segment rebuild and the fold of its generations.
  void finish_full_scan(std::uint32_t id, const std::string& uuid) {
    if (similarity_ == nullptr) return;
    const auto library = static_cast<std::int32_t>(id);
    if (read_segment_rebuild_flag(db_, uuid))
      rebuild_segment_after_full_scan(db_, *similarity_, library, uuid, true);
    fold_full_scan_generations(db_, *similarity_, library, uuid);
  }

  static std::vector<WorkItem> by_file_id(
      const std::map<std::int64_t, dbs::AnalysisWorkItem>& candidates,
      const std::set<std::int64_t>& absent) {
    std::vector<WorkItem> list;
    list.reserve(candidates.size());
    for (const auto& [file_id, work] : candidates) {
      if (absent.count(file_id)) continue;
      list.push_back({file_id, work.path, 0, work.needs_waveform, work.needs_embedding});
    }
    return list;
  }

  // Pending lamps of every library before the long work of any one.
  void first_pass(const dbs::LibraryRootEntry& library) {
    if (!library.root_path || host_.library_busy(library.id)) return;
    auto candidates = dbs::collect_analysis_work(db_, library.uuid, *library.root_path);
    if (!candidates) {
      logging::record(Level::Warn, kLog, "解析待ち件数の列挙に失敗 (ランプなしで続行)",
                      {{"library_id", text(library.id)}, {"error", candidates.error().display()}});
      return;
    }
    const auto absent = absent_files(host_.absent_checker(), library.uuid, *candidates,
                                     host_.root_marked_missing(library.id));
    auto list = by_file_id(*candidates, absent);
    recheck_parked(library.uuid, list);
    const std::uint32_t pending = saturate_u32(list.size());
    counted_.insert(library.id);
    if (pending > 0) {
      emit(ProgressPayload::pending_lamp(library.id, pending), "解析待ちランプの emit に失敗");
      lamps_.insert(library.id);
    }
    report_counts(library.id, library.uuid, false, 0);
  }

  // The file sizes of the catalogue; failures as in the listing.
  Result<std::map<std::int64_t, std::int64_t>, dbs::DbError> sizes(const std::string& uuid) {
    return dbs::db::with_library(db_, uuid, [](dbs::Connection& c) -> Result<std::map<std::int64_t, std::int64_t>, dbs::DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, size_bytes FROM lib.files"));
      std::map<std::int64_t, std::int64_t> out;
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(auto size, stmt.get_i64(1));
        out[id] = size;
      }
      return out;
    });
  }

  // Smallest first (file id for equal sizes); a file without a size row last.
  Result<void, dbs::DbError> order_by_size(const std::string& uuid, std::vector<WorkItem>& list) {
    if (list.empty()) return {};
    auto known = sizes(uuid);
    ORVANE_TRY(known);
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    std::vector<std::pair<std::int64_t, WorkItem>> keyed;
    keyed.reserve(list.size());
    for (auto& item : list) {
      auto it = known->find(item.file_id);
      const std::int64_t size = it == known->end() ? kLast : it->second;
      item.size_bytes =
          it != known->end() && it->second > 0 ? static_cast<std::uint64_t>(it->second) : 0;
      keyed.emplace_back(size, std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : a.second.file_id < b.second.file_id;
    });
    list.clear();
    for (auto& k : keyed) list.push_back(std::move(k.second));
    return {};
  }

  void second_pass(const dbs::LibraryRootEntry& library) {
    const std::uint32_t id = library.id;
    if (!library.root_path) return;
    if (host_.library_busy(id)) {
      logging::record(Level::Debug, kLog, "scan / export 進行中のためスキップ (完了後の signal で処理)",
                      {{"library_id", text(id)}});
      deferred_.insert(id);
      return;
    }
    const std::uint64_t token = host_.library_claim_count(id);
    // Lengths put right by a run whose end the index never heard of (the
    // program was killed, or the index could not take them then).
    if (index_owes_lengths(db_, library.uuid)) tell_index_of_lengths(id, library.uuid);
    // A library whose segment could not be loaded or built is rebuilt from
    // its stored embeddings.
    if (similarity_ != nullptr && !similarity_->library_is_indexed(static_cast<std::int32_t>(id))) {
      rebuild_segment(id, library.uuid, "import 後のセグメント構築に失敗 (次回起動で再構築)");
    }
    if (host_.root_marked_missing(id)) {
      logging::record(Level::Info, kLog,
                      "ルートが見つからないため、このライブラリの解析を見送ります (「ライブラリの場所の確認」で解消すれば再開)",
                      {{"library_id", text(id)}, {"library_name", library.display_name}});
      return;
    }
    AbsentFileChecker& checker = host_.absent_checker();
    // The first pass skipped it (busy then): refresh the absent-file cache.
    if (!counted_.count(id)) {
      if (auto fresh = dbs::collect_analysis_work(db_, library.uuid, *library.root_path)) {
        absent_files(checker, library.uuid, *fresh, false);
      }
    }
    auto listing_failed = [&](const std::string& error) {
      logging::record(Level::Warn, kLog, "未解析ファイル列挙に失敗", {{"library_id", text(id)}, {"error", error}});
    };
    auto candidates = dbs::collect_analysis_work(db_, library.uuid, *library.root_path);
    if (!candidates) return listing_failed(candidates.error().display());

    // Files missing on disk wait for the scan that removes or finds them.
    std::set<std::int64_t> absent;
    for (std::int64_t file_id : checker.cached(library.uuid)) {
      if (candidates->count(file_id)) absent.insert(file_id);
    }
    const std::uint32_t excluded_absent = saturate_u32(absent.size());
    if (excluded_absent != 0) {
      logging::record(Level::Debug, kLog, "不在ファイルを解析ジョブから除外",
                      {{"library_uuid", library.uuid}, {"absent", text(excluded_absent)}});
    }
    std::vector<WorkItem> list = by_file_id(*candidates, absent);
    if (auto ordered = order_by_size(library.uuid, list); !ordered)
      return listing_failed(ordered.error().display());
    // Files changed on disk mid-analysis wait until their row is synced.
    const std::uint32_t discard_excluded = recheck_parked(library.uuid, list);
    if (discard_excluded > 0 && list.empty()) {
      logging::record(Level::Debug, kLog, "同期待ちの破棄行だけが残っているため解析なし",
                      {{"library_id", text(id)}, {"discard_excluded", text(discard_excluded)}});
    }
    if (host_.exiting()) return;
    if (list.empty()) {
      clear_lamp(id);
      report_counts(id, library.uuid, true, 0);
      finish_full_scan(id, library.uuid);
      return;
    }

    // Embeddings need the model; without it only the waveforms are made.
    std::vector<infra::models::AudioEmbedder*> pool;
    const bool any_embedding = std::any_of(list.begin(), list.end(), [](const WorkItem& i) { return i.want_embedding; });
    if (any_embedding) pool = embedders();
    const bool embeddings_skipped = any_embedding && pool.empty();
    // Left for want of the model: a similar search that meets one of these
    // files wakes the worker to look for the model again.
    if (any_embedding && similarity_ != nullptr) similarity_->library_analysis().set_waiting(pool.empty());
    if (pool.empty()) {
      std::erase_if(list, [](const WorkItem& item) { return !item.want_waveform; });
      for (auto& item : list) item.want_embedding = false;
    }
    const auto need_embed = std::count_if(list.begin(), list.end(), [](const WorkItem& i) { return i.want_embedding; });
    const auto need_waveform = std::count_if(list.begin(), list.end(), [](const WorkItem& i) { return i.want_waveform; });
    if (list.empty()) {
      // Only embeddings were missing and there is no model: nothing to fold.
      clear_lamp(id);
      report_counts(id, library.uuid, true, 0);
      return;
    }

    // Results the data disk has no room for: nothing is decoded for them, and
    // the lamp says why at once (the retry runs once there is room).
    if (!host_.data_disk_has_room()) {
      const auto waiting = static_cast<std::uint32_t>(list.size());
      logging::record(Level::Warn, kLog, "データフォルダのディスクに空きがないため解析を見送ります (空きができしだい再試行)",
                      {{"library_id", text(id)}, {"waiting", text(waiting)}});
      lamps_.erase(id);
      emit(ProgressPayload::run(id, 0, waiting, false, std::nullopt, 0, 0, waiting, dbs::DbError::disk_full().display()),
           "進捗イベントの emit に失敗");
      if (unstored_ != nullptr) unstored_->insert(id);
      return;
    }
    const std::uint32_t parallel = host_.parallelism();
    // A retry of results the database would not take is told by its own
    // line when it is refused again.
    logging::record(retrying_.count(id) ? Level::Debug : Level::Info, kLog, "BG 統合解析開始 (波形 + 埋め込み)",
                    {{"library_id", text(id)}, {"library_name", library.display_name},
                     {"jobs", text(list.size())}, {"need_waveform", text(static_cast<std::uint64_t>(need_waveform))},
                     {"need_embed", text(static_cast<std::uint64_t>(need_embed))}, {"parallel_max", text(parallel)}});
    RunInputs in;
    in.db = &db_;
    in.library_id = id;
    in.library_uuid = library.uuid;
    in.items = std::move(list);
    in.parallelism = parallel;
    in.embedders = std::move(pool);
    in.governor = [this] { return host_.governor(); };
    in.similarity = similarity_;
    in.stop_requested = [stop = dbs::AnalysisStopContext{[this] { return host_.exiting(); }, &scans_, token, id}] {
      return dbs::analysis_stop_requested(stop);
    };
    in.progress = [this, id](const RunProgress& p) {
      emit(ProgressPayload::run(id, p.done, p.total, p.active, p.eta_secs, p.failed, p.decoder_missing,
                                p.unstored, p.store_error),
           "進捗イベントの emit に失敗");
    };
    lamps_.erase(id);  // the run's own events take the lamp over
    const RunSummary summary = run_analysis_threads(in);
    // The rows it corrected reach the index however the run ended: a run the
    // program's exit stopped is not run again for them, since their rows hold
    // the decoded length by then. (A scan that stopped the run brings the
    // index up to date with them itself when it ends.)
    const bool scan_brings_it = summary.outcome == RunOutcome::Interrupted && !host_.exiting();
    if (summary.lengths_corrected > 0 && summary.outcome != RunOutcome::LibraryRemoved && !scan_brings_it) {
      tell_index_of_lengths(id, library.uuid);
    }
    if (summary.unstored > 0) {
      logging::record(Level::Warn, kLog, "解析結果を保存できないファイルがあります (しばらくして自動で再試行)",
                      {{"library_id", text(id)}, {"unstored", text(summary.unstored)},
                       {"error", summary.store_error.value_or("")}});
      if (unstored_ != nullptr) unstored_->insert(id);
    }
    switch (summary.outcome) {
      case RunOutcome::Interrupted:
        if (!host_.exiting()) deferred_.insert(id);
        // Staged embeddings go to disk now rather than at the next completed run.
        if (similarity_ != nullptr && summary.embeddings > 0) {
          rebuild_segment(id, library.uuid, "セグメントの再構築に失敗 (次サイクルで再試行)");
        }
        logging::record(
            Level::Info, kLog, "scan / export 開始を検知して解析を中断 (完了後の signal で再開)",
            {{"library_id", text(id)},
             {"library_name", library.display_name},
             {"analyzed", text(summary.embeddings)},
             {"waveforms", text(summary.waveforms)},
             {"remaining", text(summary.total > summary.done ? summary.total - summary.done : 0)}});
        report_counts(id, library.uuid, false, 0);
        break;
      case RunOutcome::LibraryRemoved:
        break;
      // Told once above; the retry comes once there may be room.
      case RunOutcome::Unstored:
        break;
      case RunOutcome::Completed:
        if (similarity_ != nullptr) {
          const bool flag = read_segment_rebuild_flag(db_, library.uuid);
          if (summary.embeddings > 0 || flag) {
            rebuild_segment_after_full_scan(db_, *similarity_, static_cast<std::int32_t>(id),
                                            library.uuid, flag);
          }
        }
        if (summary.failed > 0) {
          logging::record(Level::Warn, kLog,
                          "BG 統合解析で読めなかったファイルがあります (波形 / 埋め込みは欠落。ファイルは per-file の warn 参照)",
                          {{"library_id", text(id)}, {"library_name", library.display_name},
                           {"failed", text(summary.failed)}, {"decoder_missing", text(summary.decoder_missing)},
                           {"target", text(summary.total)}});
        }
        log_statistics(library, summary, excluded_absent, discard_excluded);
        report_counts(id, library.uuid, true, summary.failed, summary.decoder_missing);
        if (!embeddings_skipped && similarity_ != nullptr) {
          fold_full_scan_generations(db_, *similarity_, static_cast<std::int32_t>(id),
                                     library.uuid);
        }
        break;
    }
  }

  // The mark goes once the index holds the lengths; else the next cycle
  // tells it again.
  void tell_index_of_lengths(std::uint32_t id, const std::string& uuid) {
    if (host_.lengths_corrected(id, uuid)) clear_owed_lengths(db_, uuid);
  }

  static void log_statistics(const dbs::LibraryRootEntry& library, const RunSummary& s,
                             std::uint32_t absent, std::uint32_t discard_excluded) {
    // Per file embedded (stored or not) for the embedding's own work, per
    // file decoded for the rest.
    const double embedded = std::max(static_cast<double>(s.embedded), 1.0);
    const double decoded = std::max(static_cast<double>(s.decoded), 1.0);
    const double total_ms = s.decode_ms + s.mel_ms + s.infer_ms;
    const double per_min =
        s.wall_ms > 0 ? static_cast<double>(s.done) / (s.wall_ms / 1000.0) * 60.0 : 0.0;
    logging::record(Level::Info, kLog, "library の BG 統合解析完了 (解析統計)",
                    {{"library_id", text(library.id)},
                     {"library_name", library.display_name},
                     {"target", text(s.total)},
                     {"analyzed", text(s.embeddings)},
                     {"waveforms", text(s.waveforms)},
                     {"failed", text(s.failed)},
                     {"absent", text(absent)},
                     {"discarded", text(s.discarded)},
                     {"discard_excluded", text(discard_excluded)},
                     {"parallel", text(s.threads)},
                     {"wall_ms", decimals(s.wall_ms, 0)},
                     {"avg_windows", decimals(static_cast<double>(s.windows) / embedded, 1)},
                     {"max_windows", text(s.max_windows)},
                     {"total_ms", decimals(total_ms, 0)},
                     {"avg_ms", decimals(total_ms / decoded, 1)},
                     {"per_min_wall", decimals(per_min, 0)},
                     {"decode_total_ms", decimals(s.decode_ms, 0)},
                     {"decode_avg_ms", decimals(s.decode_ms / decoded, 1)},
                     {"mel_total_ms", decimals(s.mel_ms, 0)},
                     {"mel_avg_ms", decimals(s.mel_ms / embedded, 1)},
                     {"infer_total_ms", decimals(s.infer_ms, 0)},
                     {"infer_avg_ms", decimals(s.infer_ms / embedded, 1)}});
  }

  WorkerHost& host_;
  dbs::Db& db_;
  HostScans scans_;
  std::set<std::uint32_t> counted_;
  std::set<std::uint32_t> deferred_;  // left to a scan that held them
  std::set<std::uint32_t>* unstored_;  // whose results the database would not take
  const std::set<std::uint32_t> retrying_;  // whose results it would not take last cycle
  std::set<std::uint32_t> lamps_;
  SimilarityState* similarity_ = nullptr;
  bool pool_loaded_ = false;
  std::vector<std::unique_ptr<infra::models::AudioEmbedder>> pool_;  // let go with the cycle
};

}  // namespace

bool WorkerHost::data_disk_has_room() {
  const dbs::Db* store = db();
  return store == nullptr || similarity::data_disk_has_room(store->data_dir());
}

std::set<std::uint32_t> run_worker_cycle(WorkerHost& host, std::set<std::uint32_t>* unstored,
                                         std::set<std::uint32_t> retrying) {
  dbs::Db* db = host.db();
  if (!db || host.exiting()) return {};
  return Cycle(host, *db, unstored, std::move(retrying)).run();
}

void similarity_worker_loop(WorkerHost& host, SimilarityWorkerSignal& signal,
                            std::chrono::milliseconds recheck, std::chrono::milliseconds store_retry) {
  if (auto refused = platform::lower_thread_priority()) {
    logging::record(Level::Debug, kLog, "スレッド優先度を下げられません (通常優先度で継続)", {{"error", *refused}});
  }
  // The similarity state learns whom to wake when the model may have come.
  std::optional<ModelWaitListener> listener;
  std::set<std::uint32_t> deferred, unstored;
  for (;;) {
    if (!listener)
      if (SimilarityState* state = host.similarity()) listener.emplace(state->library_analysis(), signal);
    if (deferred.empty() && unstored.empty()) {
      if (!signal.wait()) return;
    } else if (deferred.empty()) {
      // Room may have been made meanwhile: nothing else tells of it. A retry
      // while the disk still has none does no work and logs one line (a wake
      // is news, and runs the cycle, which looks again).
      const auto waited = signal.wait_for(store_retry);
      if (waited == SimilarityWorkerSignal::Waited::Closed) return;
      if (waited == SimilarityWorkerSignal::Waited::TimedOut && !host.exiting() && !host.data_disk_has_room()) {
        logging::record(Level::Info, kLog, "データフォルダのディスクにまだ空きがないため、解析結果の保存の再試行を見送ります",
                        {{"libraries", text(unstored.size())}});
        continue;
      }
    } else {
      // A scan that changed nothing sends no wake: the libraries it held
      // get their cycle once it lets go of them.
      const auto waited = signal.wait_for(recheck);
      if (waited == SimilarityWorkerSignal::Waited::Closed) return;
      if (waited == SimilarityWorkerSignal::Waited::TimedOut && !host.exiting() &&
          std::any_of(deferred.begin(), deferred.end(), [&](std::uint32_t id) { return host.library_busy(id); })) {
        continue;
      }
    }
    if (host.exiting()) return;
    std::set<std::uint32_t> retrying = std::move(unstored);
    unstored.clear();
    deferred = run_worker_cycle(host, &unstored, std::move(retrying));
  }
}

}  // namespace orvane::domain::similarity
