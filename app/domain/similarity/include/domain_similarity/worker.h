#pragma once
// The background analysis worker: each wake runs one cycle over all libraries.
// The first pass shows every library's pending lamp and held-back counts; the
// second analyses the files that still lack their stored waveform or
// embedding, smallest first, library by library, leaving out files missing on
// disk and files parked until a rescan brings their row up to date, and
// finishes the bookkeeping of a completed full scan. Libraries being scanned
// are left until the scan ends: the loop looks again once it has, as a scan
// that found nothing to change sends no wake. With the audio model
// present the same runs embed the files that lack an embedding (the model
// pool is loaded for the cycle and let go at its end); without it the cycle
// makes waveforms only.
#include <cstdint>
#include <limits>
#include <optional>
#include <set>

#include "base/strict_json.h"
#include "database/db.h"
#include "domain_similarity/absent_check.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/progress_event.h"
#include "domain_similarity/similarity_state.h"
#include "domain_similarity/worker_signal.h"

namespace orvane::domain::similarity {

// What the worker asks of the program around it.
class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  // Null while the data store is not open yet.
  virtual infra::database::Db* db() = 0;
  virtual bool exiting() = 0;
  // A scan or an export of the library runs.
  virtual bool library_busy(std::uint32_t library_id) = 0;
  // How many times a scan has claimed the library.
  virtual std::uint64_t library_claim_count(std::uint32_t library_id) = 0;
  // The root presence check found the library's root missing.
  virtual bool root_marked_missing(std::uint32_t library_id) = 0;
  // Emits "similarity-index-progress" to every window; the error is logged by the caller.
  virtual Result<void, std::string> emit(const json::Json& payload) = 0;
  // Threads of one run.
  virtual std::uint32_t parallelism() = 0;
  // The similarity index new embeddings go to; none: no embeddings.
  virtual SimilarityState* similarity() { return nullptr; }
  // The audio model file; none: waveforms only.
  virtual std::optional<std::filesystem::path> audio_model_path() { return std::nullopt; }
  // Model sessions a cycle loads when it has files to embed.
  virtual std::size_t embedder_pool_size() { return 1; }
  // The analysis governor's answer: how many threads may work now.
  virtual std::uint32_t governor() { return std::numeric_limits<std::uint32_t>::max(); }
  // Where the absent-file checks are cached and the lamp counts are kept.
  virtual AbsentFileChecker& absent_checker() { return process_absent_checker(); }
  // The run put rows' lengths right (the decode ran past a header's count):
  // every other store of a sound's length (the search index and its saved
  // parts, the window's open lists) takes them up, as after any change. True
  // once the index and its saved parts hold them; until then the catalogue
  // keeps a mark and a later cycle (the next start's too) tells again.
  virtual bool lengths_corrected(std::uint32_t /*library_id*/, const std::string& /*uuid*/) { return true; }
  virtual LampBook& lamp_book() { return process_lamp_book(); }
  // Whether the data folder's disk has room for the results (at least 1 MiB
  // free): without it a run decodes nothing and says so at once, and a retry
  // waits without work. True when there is no data store or no answer.
  virtual bool data_disk_has_room();
};

// One cycle over all libraries; the libraries it left, or stopped on, because
// a scan or an export held them. With `unstored`, the libraries whose results
// the database would not take (a full disk) are added to it; `retrying`, those
// of the cycle before, whose run says so once more only if it fails again.
// Blocks; the worker thread.
std::set<std::uint32_t> run_worker_cycle(WorkerHost& host, std::set<std::uint32_t>* unstored = nullptr,
                                         std::set<std::uint32_t> retrying = {});

// The worker thread's body: waits for wakes, runs one cycle per batch of
// wakes, and returns when the signal is closed or the program exits. While a
// cycle left libraries to a scan, it looks every `recheck` and runs another
// cycle once none of them is busy. While the database would not take a
// cycle's results, it tries again every `store_retry`, so the analysis goes
// on by itself once there is room.
void similarity_worker_loop(WorkerHost& host, SimilarityWorkerSignal& signal,
                            std::chrono::milliseconds recheck = std::chrono::seconds(2),
                            std::chrono::milliseconds store_retry = std::chrono::seconds(30));

}  // namespace orvane::domain::similarity
