// The threads of one library's analysis run and the per-file job they share.
#include "domain_similarity/analysis_run.h"

#include "analysis_decode.h"
#include "base/result.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>

#include "audio_core/probe.h"
#include "base/logging.h"
#include "database/files.h"
#include "database/full_scan.h"
#include "database/paths.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/waveform_blob.h"
#include "platform/process.h"
#include "scan/block_decode.h"
#include "waveform_store.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
namespace fs = std::filesystem;
using logging::Level;
using Clock = std::chrono::steady_clock;
constexpr std::string_view kLog = "orvane::similarity";
constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kU32Max)); }
// Stops at the maximum instead of wrapping to zero.
void bump(std::uint32_t& v) {
  if (v < kU32Max) ++v;
}
double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// kUnstored: the database would not take a file's results (a full disk):
// the files after it are not decoded for nothing.
enum Stop : std::uint8_t { kRunning = 0, kStopped = 1, kLibraryGone = 2, kUnstored = 3 };

// State shared by all threads of one run. The totals are fixed before the first thread starts and
// are read without a lock. The counters are atomics, while stats, store_error and last_progress_at
// each have their own mutex. The inputs are held by reference and must outlive the job.
struct JobState {
  const RunInputs& in;
  Clock::time_point started_at = Clock::now();
  std::uint64_t total = 0;
  std::uint64_t total_bytes = 0;
  // Index of the next unclaimed item. Each thread claims by adding one, so no two get the same
  // item, and the value runs past total once the items are used up.
  std::atomic<std::uint64_t> next_item{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::atomic<std::uint32_t> done{0};
  std::atomic<std::uint32_t> failed{0};
  std::atomic<std::uint32_t> decoder_missing{0};
  std::atomic<std::uint32_t> unstored{0};
  std::mutex store_error_mutex;
  std::optional<std::string> store_error;  // the first refusal's words
  // Leaves kRunning once and never returns to it. Where the reason is a deleted library or a
  // refused store it is set by compare-exchange, so it does not replace a reason already there.
  std::atomic<std::uint8_t> stop{kRunning};
  std::mutex stats_mutex;
  DecodeStats stats;
  std::mutex progress_mutex;
  // Starts at started_at, which must be declared earlier, so the first periodic report comes no
  // sooner than 500 ms into the run.
  Clock::time_point last_progress_at = started_at;

  explicit JobState(const RunInputs& inputs) : in(inputs) {
    total = inputs.items.size();
    for (const auto& item : inputs.items) total_bytes += item.size_bytes;
  }
  bool stop_requested() const { return in.stop_requested && in.stop_requested(); }
  std::optional<std::string> first_store_error() {
    std::lock_guard lock(store_error_mutex);
    return store_error;
  }
};

// One thread's own tallies, kept without locks and added up after the join. The failed and
// decoder_missing counts are not summed: FileJob::run compares them before and after a file, and
// the totals come from JobState.
struct ThreadStats {
  double decode_ms = 0, mel_ms = 0, infer_ms = 0;
  std::uint64_t windows = 0, max_windows = 0, embedded = 0;
  std::uint32_t waveforms = 0, failed = 0, discarded = 0, embeddings = 0;
  std::uint32_t decoder_missing = 0;
  std::uint32_t lengths_corrected = 0;
};

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Carries one thread's items from row lookup through decode and store to the progress count. Each
// thread has its own instance with its own stats and embedder; only the JobState behind it is
// shared.
class FileJob {
 public:
  FileJob(JobState& job, ThreadStats& stats, infra::models::AudioEmbedder* embedder)
      : job_(job), stats_(stats), embedder_(embedder), lib_(std::to_string(job.in.library_id)) {}

  // Analyses one claimed item; false when the thread must end (stop set).
  bool run(const WorkItem& item) {
    const std::uint32_t failed_before = stats_.failed;
    const std::uint32_t undecodable_before = stats_.decoder_missing;
    // Read before the analysis starts, so a removal at any moment during it shows up as a changed
    // value. The database is asked again only when the value moved.
    const std::uint64_t epoch = removal_epoch();
    // A stop leaves here before finish, so the interrupted file is not counted as done.
    if (!analyse(item)) return false;
    // A library deleted while this file was analysed ends the run here.
    if (removal_epoch() != epoch &&
        library_presence(*job_.in.db, job_.in.library_uuid) == LibraryPresence::Removed) {
      std::uint8_t running = kRunning;
      job_.stop.compare_exchange_strong(running, kLibraryGone);
      return false;
    }
    // The counters grew only if this file failed, which tells finish what to add to the shared
    // totals.
    return finish(item, stats_.failed != failed_before, stats_.decoder_missing != undecodable_before);
  }

 private:
  std::uint64_t removal_epoch() const {
    return job_.in.similarity != nullptr ? job_.in.similarity->removal_epoch().load() : 0;
  }

  void warn(std::string message, const WorkItem& item, std::vector<logging::Field> extra = {}) {
    std::vector<logging::Field> fields{{"library_id", lib_}, {"file_id", std::to_string(item.file_id)}};
    for (auto& f : extra) fields.push_back(std::move(f));
    logging::record(Level::Warn, kLog, message, fields);
  }

  // Steps 6 to 12: false only when the run must stop now.
  bool analyse(const WorkItem& item) {
    // Size, modification time and generation are taken before decoding, so they describe the row
    // as it was when the analysis began. They travel with the results into the store call, and the
    // first two also into the failure note.
    auto row = dbs::load_file_size_mtime(*job_.in.db, job_.in.library_uuid, item.file_id);
    if (!row) {
      warn("解析前の行の読み取りに失敗 (次サイクルで再試行)", item, {{"error", row.error().display()}});
      bump(stats_.failed);
      return true;
    }
    if (!*row) {
      logging::record(Level::Debug, kLog, "解析前に行が消えたため skip",
                      {{"library_id", lib_}, {"file_id", std::to_string(item.file_id)}});
      // True means the thread goes on with the next item. The vanished row counts as done but not
      // as failed.
      return true;
    }
    const auto [size_bytes, modified_at, full_gen] = **row;
    const std::string path_text = dbs::path_to_display_string(item.path);

    // An item that wants an embedding in a run without an embedder is treated as waveform work
    // only.
    const bool embed = item.want_embedding && embedder_ != nullptr;
    auto decoded = decode_for_analysis(item.path, item.want_waveform, embed ? embedder_ : nullptr);
    // Feeds the remaining-time estimate. It is called for files that decoded and for empty ones,
    // but not for those that could not be opened or failed midway, whose timings are not reported.
    // Negative durations count as zero and the byte sum stops at its maximum.
    auto count_decode = [&](double open_ms, double decode_ms) {
      std::lock_guard lock(job_.stats_mutex);
      auto& s = job_.stats;
      ++s.decoded_files;
      s.decoded_bytes = s.decoded_bytes > UINT64_MAX - item.size_bytes ? UINT64_MAX : s.decoded_bytes + item.size_bytes;
      s.open_ms_total += std::max(open_ms, 0.0);
      s.decode_ms_total += std::max(decode_ms, 0.0);
    };
    if (!decoded) {
      switch (decoded.error().kind) {
        case DecodeFailure::Unopenable:
        case DecodeFailure::Missing:
          warn(std::string("解析できません: ") + (decoded.error().kind == DecodeFailure::Unopenable
                                                     ? "ヘッダ不正 / 未対応形式で開けません"
                                                     : "ファイルが見つかりません (削除 / 移動済み)"),
               item, {{"path", path_text}});
          break;
        case DecodeFailure::DecoderMissing:
          // A failure of its own kind (the file may be fine), logged once for
          // all files. The file is not marked: the next start with the library
          // analyses it.
          bump(stats_.decoder_missing);
          break;
        case DecodeFailure::Failed:
          warn("解析 (デコード / 推論) に失敗", item, {{"path", path_text}, {"error", decoded.error().detail}});
          break;
        case DecodeFailure::Empty:
          count_decode(decoded.error().open_ms, decoded.error().decode_ms);
          warn("解析できません: サンプルを読めません (空ファイル / データ部欠損)", item, {{"path", path_text}});
          break;
      }
      // The file itself is at fault: a similar search from it says so instead of waiting.
      const auto kind = decoded.error().kind;
      // Missing and DecoderMissing say nothing about the content, so they leave no note. The size
      // and modification time given here tie the note to this state of the file.
      if (job_.in.similarity != nullptr && kind != DecodeFailure::Missing && kind != DecodeFailure::DecoderMissing)
        job_.in.similarity->note_analysis_failed(job_.in.library_uuid, item.file_id, {size_bytes, modified_at});
      // Reached by every failure kind, so a file that lacks the decoder counts both as failed and
      // under decoder_missing.
      bump(stats_.failed);
      return true;
    }
    count_decode(decoded->open_ms, decoded->decode_ms);
    const double total_ms = decoded->total_ms;
    infra::models::EmbeddingAccumulator& windows = decoded->windows;
    std::optional<WaveformSink>& sink = decoded->sink;
    // Decoding can take long, so the stop request is looked at again before anything is written.
    // The decoded results are dropped.
    if (job_.stop_requested()) {
      job_.stop = kStopped;
      return false;
    }
    AnalysisResults results;
    results.length = DecodedLength{decoded->frames, decoded->sample_rate};
    // A pooled vector of any other size is not stored. The waveform of the same file can still be.
    if (embed && windows.pooled && windows.pooled->size() == kEmbeddingDim) {
      infra::models::normalize_embedding(*windows.pooled);
      results.embedding = std::move(*windows.pooled);
      // total_ms spans opening, decoding and the embedder's work, so the model's share is taken
      // off: 900 ms in total with 200 ms mel and 500 ms inference leaves 200 ms of decoding.
      stats_.decode_ms += std::max(total_ms - windows.mel_ms - windows.infer_ms, 0.0);
      stats_.mel_ms += windows.mel_ms;
      stats_.infer_ms += windows.infer_ms;
      const std::uint64_t n = windows.windows;
      stats_.windows = stats_.windows > UINT64_MAX - n ? UINT64_MAX : stats_.windows + n;
      stats_.max_windows = std::max(stats_.max_windows, n);
      ++stats_.embedded;
      logging::record(Level::Debug, kLog, "統合解析 per-file 内訳",
                      {{"library_id", lib_},
                       {"file_id", std::to_string(item.file_id)},
                       {"windows", std::to_string(n)},
                       {"mel_ms", fmt::format("{:.1f}", windows.mel_ms)},
                       {"infer_ms", fmt::format("{:.1f}", windows.infer_ms)}});
    } else if (!embed) {
      // Without an embedder the whole time is decode time. When one was used but gave no usable
      // vector, no timing is added at all.
      stats_.decode_ms += std::max(total_ms, 0.0);
    }
    if (sink) {
      // A waveform that cannot be serialized is left out, and an embedding of the same file is
      // still stored.
      if (auto blobs = serialize_waveform_blob(job_.in.library_id, item.file_id, std::move(*sink))) {
        results.waveform = std::move(*blobs);
      }
    }
    // The decoded length alone is not worth a store call: it is passed on only beside an embedding
    // or a waveform.
    if (!results.embedding && !results.waveform) return true;
    const std::int64_t now = job_.in.now_secs ? job_.in.now_secs() : unix_now();
    const StoreOutcome stored = store_analysis_results(*job_.in.db, job_.in.similarity, job_.in.library_id,
                                                       job_.in.library_uuid, item, {size_bytes, modified_at, full_gen},
                                                       results, now, [this] { return job_.stop_requested(); });
    // A refusal does not return here. The outcome below is still counted, because part of the
    // results may have been stored, and the file still reaches finish. The thread then ends at its
    // loop condition, which sees kUnstored.
    if (results.store_error) {
      job_.unstored.fetch_add(1);
      {
        std::lock_guard lock(job_.store_error_mutex);
        // Later refusals are counted, but their text is dropped so that the first cause is the one
        // shown.
        if (!job_.store_error) job_.store_error = results.store_error;
      }
      std::uint8_t running = kRunning;
      job_.stop.compare_exchange_strong(running, kUnstored);
    }
    switch (stored) {
      case StoreOutcome::Stopped:
        job_.stop = kStopped;
        return false;
      case StoreOutcome::Stored:
        // Fresh results replace an earlier failure note for this file.
        if (job_.in.similarity != nullptr) job_.in.similarity->clear_analysis_failed(job_.in.library_uuid, item.file_id);
        if (results.waveform_stored) bump(stats_.waveforms);
        if (results.embedding_committed) bump(stats_.embeddings);
        if (results.length_corrected) bump(stats_.lengths_corrected);
        break;
      case StoreOutcome::Discarded:
        bump(stats_.discarded);
        break;
      case StoreOutcome::NothingStored:
        break;
    }
    return true;
  }

  // Step 13: counts and progress.
  bool finish(const WorkItem& item, bool failed, bool undecodable) {
    // fetch_add returns the old value, so adding one gives this file's own position in the count,
    // which no other thread gets.
    const std::uint32_t done = job_.done.fetch_add(1) + 1;
    if (failed) job_.failed.fetch_add(1);
    if (undecodable) job_.decoder_missing.fetch_add(1);
    const std::uint64_t bytes = job_.bytes_done.fetch_add(item.size_bytes) + item.size_bytes;
    // A thread that finds another one reporting skips its turn instead of waiting, so a slow
    // progress callback does not hold up the analysis. last_progress_at may be read only while
    // this lock is held, hence the owns_lock test comes first.
    std::unique_lock progress(job_.progress_mutex, std::try_to_lock);
    if (progress.owns_lock() && Clock::now() - job_.last_progress_at >= std::chrono::milliseconds(500)) {
      std::optional<std::uint64_t> eta;
      {
        // The stats lock covers only the estimate and is released before the callback, so other
        // threads can keep adding their timings meanwhile.
        std::lock_guard lock(job_.stats_mutex);
        eta = estimate_remaining_secs(job_.stats, job_.total, job_.total_bytes, done, bytes, ms_since(job_.started_at));
      }
      if (job_.in.progress) {
        job_.in.progress({done, saturate_u32(job_.total), true, eta, job_.failed.load(), job_.decoder_missing.load(),
                          job_.unstored.load(), job_.first_store_error()});
      }
      // Set after the callback returns, so the next 500 ms are counted from its end.
      job_.last_progress_at = Clock::now();
    }
    // Every value of done belongs to one thread, so each hundred is logged once. The last file is
    // left out because the run's summary covers it.
    if (done % 100 == 0 && done < job_.total) {
      std::optional<std::uint64_t> eta;
      {
        std::lock_guard lock(job_.stats_mutex);
        eta = estimate_remaining_secs(job_.stats, job_.total, job_.total_bytes, done, bytes,
                                      ms_since(job_.started_at));
      }
      logging::record(
          Level::Info, kLog, "BG 統合解析進捗",
          {{"library_id", lib_},
           {"done", std::to_string(done)},
           {"total", std::to_string(job_.total)},
           {"elapsed_s",
            std::to_string(static_cast<std::uint64_t>(ms_since(job_.started_at) / 1000))},
           {"eta_s", eta ? std::to_string(*eta) : std::string("?")}});
    }
    return true;
  }

  JobState& job_;
  ThreadStats& stats_;
  infra::models::AudioEmbedder* embedder_;
  const std::string lib_;
};

void lower_priority() {
  if (auto refused = platform::lower_thread_priority()) {
    logging::record(Level::Debug, kLog, "スレッド優先度を下げられません (通常優先度で継続)", {{"error", *refused}});
  }
}

// Holds thread `index` while the governor allows fewer threads; false when
// the run must end instead (stop asked, or no files left to claim).
bool wait_for_turn(JobState& job, std::size_t index) {
  if (!job.in.governor) return true;
  // The limit is asked for again on each pass. With a limit of 2, threads 0 and 1 work and the
  // rest sleep; with 0 all of them pause. A raised limit or a stop request is noticed after about
  // half a second at most.
  while (index >= job.in.governor()) {
    // Stop is not set here: running out of items is a normal end, and the threads still at work
    // decide how the run finishes.
    if (job.stop != kRunning || job.next_item.load() >= job.total) return false;
    if (job.stop_requested()) {
      job.stop = kStopped;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return true;
}

// Runs one thread until the items are used up or stop is set. The waiting and the stop check come
// before the claim, because a claimed index is never given back: a held thread must not sit on an
// item that others could take.
ThreadStats analysis_thread(JobState& job, std::size_t index, infra::models::AudioEmbedder* embedder) {
  lower_priority();
  ThreadStats stats;
  FileJob file(job, stats, embedder);
  while (job.stop == kRunning) {
    if (!wait_for_turn(job, index)) break;
    if (job.stop_requested()) {
      job.stop = kStopped;
      break;
    }
    const std::uint64_t index = job.next_item.fetch_add(1);
    if (index >= job.total) break;
    // Asked before each file, so a library deleted between files costs no further decoding.
    // FileJob::run covers a deletion that happens during a file.
    const LibraryPresence presence = library_presence(*job.in.db, job.in.library_uuid);
    if (presence != LibraryPresence::Present) {
      // Unknown stops as interrupted: the next cycle retries, nothing is cleaned up.
      std::uint8_t running = kRunning;
      job.stop.compare_exchange_strong(running, presence == LibraryPresence::Removed ? kLibraryGone : kStopped);
      break;
    }
    if (!file.run(job.in.items[index])) break;
  }
  return stats;
}

// What the run leaves of a library deleted meanwhile: its stored embeddings,
// its rows in the index and its segment folder go.
void forget_removed_library(const RunInputs& in) {
  if (auto deleted = dbs::delete_library_audio_features(*in.db, in.library_uuid); !deleted) {
    logging::record(
        Level::Warn, kLog, "削除済み library の埋め込み掃除に失敗 (孤児として残存)",
        {{"library_id", std::to_string(in.library_id)}, {"error", deleted.error().display()}});
  }
  if (in.similarity == nullptr) return;
  {
    // The exclusive lock covers just the index change; the folder is removed after it is released.
    std::unique_lock lock(in.similarity->index_lock());
    in.similarity->index().remove_library_from_index(static_cast<std::int32_t>(in.library_id));
  }
  remove_segment_dir(in.similarity->root(), in.library_uuid);
}

}  // namespace

// A failed query gives Unknown, not Removed, because Removed leads to the deletion of stored
// embeddings and segments. An error must not look like a deleted library.
LibraryPresence library_presence(dbs::Db& db, const std::string& uuid) {
  auto count = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::int64_t, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT COUNT(*) FROM libraries WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(auto n, stmt.get_i64(0));
    return n;
  });
  if (!count) {
    logging::record(Level::Warn, kLog, "library 現存確認に失敗 (中断扱い、次サイクルで再試行)",
                    {{"uuid", uuid}, {"error", count.error().display()}});
    return LibraryPresence::Unknown;
  }
  return *count > 0 ? LibraryPresence::Present : LibraryPresence::Removed;
}

// Thins the ten-second windows of long files. The window count is rounded up, and from 25 windows
// on the stride is that count divided by 24, again rounded up. Four minutes are 24 windows and
// give stride 1, 25 windows give 2, and ten minutes are 60 windows and give (60 + 23) / 24 = 3.
// The lower bound of 1 on per_window avoids dividing by zero when the rate is 0.
std::uint32_t embedding_window_stride(std::uint64_t frames, std::uint32_t sample_rate) {
  const std::uint64_t per_window = std::max<std::uint64_t>(std::uint64_t{sample_rate} * 10, 1);
  const std::uint64_t windows = (frames + per_window - 1) / per_window;
  if (windows < 25) return 1;
  return static_cast<std::uint32_t>((windows + 23) / 24);
}

// Opening cost scales with files and decoding cost with bytes. Say 20 files of 200 MB took 200 ms
// to open and 8000 ms to decode within 4100 ms, with 80 files of 800 MB left: 10 * 80 + 32000 =
// 32800 ms of work, divided by a parallelism of 2, gives 16 seconds.
std::optional<std::uint64_t> estimate_remaining_secs(const DecodeStats& s, std::uint64_t total,
                                                     std::uint64_t total_bytes, std::uint64_t done,
                                                     std::uint64_t bytes_done, double elapsed_ms) {
  const double remaining_files = total > done ? static_cast<double>(total - done) : 0.0;
  const double remaining_bytes = total_bytes > bytes_done ? static_cast<double>(total_bytes - bytes_done) : 0.0;
  // With fewer than 20 decoded files the averages are too rough, so no estimate is given.
  if (s.decoded_files < 20 || elapsed_ms <= 0) return std::nullopt;
  const double work_ms = s.open_ms_total + s.decode_ms_total;
  if (!(work_ms > 0)) return std::nullopt;
  const double files = static_cast<double>(s.decoded_files);
  // Work time over elapsed time is the average number of files in progress at once. It is capped
  // by the files left, since the last few cannot keep every thread busy.
  const double effective = std::min(work_ms / elapsed_ms, std::max(remaining_files, 1.0));
  const double estimate_ms =
      s.decoded_bytes != 0
          ? (s.open_ms_total / files) * remaining_files +
                (s.decode_ms_total / static_cast<double>(s.decoded_bytes)) * remaining_bytes
          : (work_ms / files) * remaining_files;
  const double seconds = std::round(estimate_ms / effective / 1000.0);
  if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
  // This literal rounds to 2 to the 64th as a double, and converting a value that large to an
  // integer would be undefined, so it is caught first.
  if (seconds >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds);
}

// Starts the threads, waits for all of them, then adds up their tallies and turns the stop reason
// into an outcome. Progress is reported once before the start and once at the end, when no other
// thread can be calling it.
RunSummary run_analysis_threads(const RunInputs& in) {
  RunSummary summary;
  summary.total = saturate_u32(in.items.size());
  if (in.progress) in.progress({0, summary.total, true, std::nullopt, 0});
  JobState job(in);
  std::size_t threads = std::min<std::size_t>(in.items.size(), std::max<std::uint32_t>(in.parallelism, 1));
  // Each thread needs an embedder of its own, so their number limits the threads: 5 items,
  // parallelism 8 and 2 embedders give 2 threads.
  if (!in.embedders.empty()) threads = std::min(threads, in.embedders.size());
  summary.threads = static_cast<std::uint32_t>(threads);
  const auto started = Clock::now();
  // Sized before any thread starts and never resized, so each thread writes its own slot without a
  // lock. The slots are read only after the join.
  std::vector<ThreadStats> results(threads);
  {
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
      infra::models::AudioEmbedder* embedder = i < in.embedders.size() ? in.embedders[i] : nullptr;
      auto body = [&job, &results, i, embedder, lib = in.library_id] {
        // An exception leaving a thread's function would end the process, so it is caught here.
        // That thread's tallies are reset, while the shared counters keep what it had finished.
        try {
          results[i] = analysis_thread(job, i, embedder);
        } catch (const std::exception& e) {
          results[i] = {};
          logging::record(Level::Error, kLog, "BG 解析スレッドが panic しました (未処理分は次サイクルで再試行)",
                          {{"library_id", std::to_string(lib)}, {"error", e.what()}});
        }
      };
      try {
        pool.push_back(in.start_thread ? in.start_thread(body) : std::thread(body));
      } catch (const std::system_error& e) {
        // The threads already running go on and share the remaining files.
        logging::record(Level::Warn, kLog, "BG 解析スレッドを起動できません (起動済みのスレッドで継続)",
                        {{"library_id", std::to_string(in.library_id)}, {"error", e.what()}});
      }
    }
    summary.threads = static_cast<std::uint32_t>(pool.size());
    // An empty item list also starts no thread, but that is a completed run, hence the test on
    // threads.
    if (pool.empty() && threads > 0) job.stop = kStopped;  // nothing ran: retried next cycle
    for (auto& t : pool) t.join();  // in index order
  }
  summary.wall_ms = ms_since(started);
  for (const auto& r : results) {
    summary.decode_ms += r.decode_ms;
    summary.mel_ms += r.mel_ms;
    summary.infer_ms += r.infer_ms;
    summary.windows =
        summary.windows > UINT64_MAX - r.windows ? UINT64_MAX : summary.windows + r.windows;
    summary.max_windows = std::max(summary.max_windows, r.max_windows);
    summary.embedded += r.embedded;
    summary.waveforms = saturate_u32(std::uint64_t{summary.waveforms} + r.waveforms);
    summary.discarded = saturate_u32(std::uint64_t{summary.discarded} + r.discarded);
    summary.embeddings = saturate_u32(std::uint64_t{summary.embeddings} + r.embeddings);
    summary.lengths_corrected = saturate_u32(std::uint64_t{summary.lengths_corrected} + r.lengths_corrected);
  }
  summary.done = job.done.load();
  {
    std::lock_guard lock(job.stats_mutex);
    summary.decoded = job.stats.decoded_files;
  }
  summary.failed = job.failed.load();
  summary.decoder_missing = job.decoder_missing.load();
  summary.unstored = job.unstored.load();
  summary.store_error = job.first_store_error();
  switch (job.stop.load()) {
    case kLibraryGone:
      logging::record(Level::Info, kLog, "library が削除されたため解析を打ち切り (掃除して次へ)",
                      {{"library_id", std::to_string(in.library_id)}});
      summary.outcome = RunOutcome::LibraryRemoved;
      // The final report for a removed library has zero counts, and the return skips the normal
      // one below.
      forget_removed_library(in);
      if (in.progress) in.progress({0, 0, false, std::nullopt, 0});
      return summary;
    case kStopped:
      summary.outcome = RunOutcome::Interrupted;
      break;
    case kUnstored:
      // What was never reached waits for room as the refused files do.
      summary.outcome = RunOutcome::Unstored;
      // Refused files are already part of done, so only the unreached ones are added: 100 files
      // with 40 done and 3 of them refused give 3 + 60 = 63.
      summary.unstored = saturate_u32(std::uint64_t{summary.unstored} + (summary.total - std::min(summary.done, summary.total)));
      break;
    default:
      summary.outcome = RunOutcome::Completed;
  }
  if (in.progress) {
    in.progress({summary.done, summary.total, false, std::nullopt, summary.failed, summary.decoder_missing,
                 summary.unstored, summary.store_error});
  }
  return summary;
}

}  // namespace orvane::domain::similarity
