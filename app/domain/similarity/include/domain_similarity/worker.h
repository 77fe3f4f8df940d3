#pragma once
// The background analysis worker: each wake runs one cycle over all libraries.
// The first pass shows every library's pending lamp; the second analyses the
// files that still lack their stored waveform, smallest first, library by
// library. Libraries being scanned are left for the wake the scan sends when
// it ends. With the audio model present the same runs embed the files that
// lack an embedding (the model pool is loaded for the cycle and let go at its
// end); without it the cycle makes waveforms only.
#include <cstdint>
#include <limits>
#include <optional>

#include "base/strict_json.h"
#include "database/db.h"
#include "domain_similarity/similarity_state.h"
#include "domain_similarity/worker_signal.h"

namespace orvane::domain::similarity {

// One "similarity-index-progress" payload.
struct ProgressPayload {
  std::uint32_t library_id = 0;
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  bool active = false;
  bool pending = false;
  std::optional<std::uint64_t> eta_secs;
  std::uint32_t failed = 0;
  bool lamp_only = false;
};
inline constexpr std::string_view kProgressEvent = "similarity-index-progress";
// The payload's keys in their fixed order; `etaSecs` is null without an estimate.
json::Json progress_json(const ProgressPayload& p);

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
};

// One cycle over all libraries. Blocks; the worker thread.
void run_worker_cycle(WorkerHost& host);

// The worker thread's body: waits for wakes, runs one cycle per batch of
// wakes, and returns when the signal is closed or the program exits.
void similarity_worker_loop(WorkerHost& host, SimilarityWorkerSignal& signal);

}  // namespace orvane::domain::similarity
