#pragma once
// The scratch area's own analysis: a thread with its own one-session audio
// model that gives every scratch item its waveform and embedding ahead of the
// libraries, woken by imports and, while it waits for the model, by a similar
// search seeded from an item still without its embedding. Embeddings live in the similarity index under
// library id 0, so each cycle first puts the stored ones back (a reload of the
// index drops them). Results of an item deleted meanwhile are dropped.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_similarity/analysis_run.h"
#include "domain_similarity/similarity_state.h"
#include "domain_similarity/worker_signal.h"
#include "infra_models/audio_embedder.h"

namespace orvane::domain::similarity {

// A wake-up channel of its own type, so that the state registry tells it from
// the library worker's.
class ScratchAnalysisSignal : public SimilarityWorkerSignal {};

struct ScratchJobRow {
  std::uint32_t id = 0;
  std::optional<std::filesystem::path> path;  // none: the stored file name is refused
  std::string file_name;
  std::uint64_t size_bytes = 0;
  bool has_waveform = false;
  bool has_embedding = false;
};

struct StoredScratchEmbedding {
  std::uint32_t id = 0;
  std::vector<std::byte> value;
};

// What the analysis needs of the scratch store and the program around it.
class ScratchAnalysisHost {
 public:
  virtual ~ScratchAnalysisHost() = default;
  virtual bool exiting() = 0;
  virtual Result<std::vector<StoredScratchEmbedding>, std::string> stored_embeddings() = 0;
  // Items without a failure mark, in id order.
  virtual Result<std::vector<ScratchJobRow>, std::string> unanalysed_items() = 0;
  // Raised by every committed deletion; read without the store's lock.
  virtual std::uint64_t deletion_generation() = 0;
  virtual Result<bool, std::string> item_exists(std::uint32_t id) = 0;
  virtual Result<bool, std::string> embedding_exists(std::uint32_t id) = 0;
  virtual Result<void, std::string> store_waveform(std::uint32_t id, std::span<const std::byte> peaks,
                                                   std::optional<std::span<const std::byte>> spectrum) = 0;
  virtual Result<void, std::string> store_embedding(std::uint32_t id, std::span<const std::byte> value) = 0;
  // Re-reads the copy's format; `complete` also marks it analysed.
  // `decoded_seconds`: the length the full decode found, which stands for the
  // header's (the decoder reads past a header that under-counts).
  virtual Result<void, std::string> update_format(std::uint32_t id, bool complete,
                                                  std::optional<double> decoded_seconds) = 0;
  virtual Result<void, std::string> mark_failed(std::uint32_t id, std::int64_t now_secs) = 0;
  virtual Result<std::uint32_t, std::string> count_failed() = 0;
  // "similarity-index-progress" for library 0.
  virtual void progress(const RunProgress& p) = 0;
  // "scratch-changed" to the windows.
  virtual void notify_changed() = 0;
  virtual std::optional<std::filesystem::path> audio_model_path() = 0;
  // Whether the data folder's disk has room for the results (results_room.h):
  // without it a cycle decodes nothing and says so at once, and a retry waits
  // without work.
  virtual bool data_disk_has_room() = 0;
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
  virtual std::int64_t now_secs();
};

// The one-session model pool of the thread; once filled it stays filled.
using ScratchSessionSlot = std::vector<std::unique_ptr<infra::models::AudioEmbedder>>;

// Each 2048-byte value: 512 little-endian floats.
std::vector<std::byte> embedding_to_bytes(std::span<const float> embedding);

// One cycle; the items whose results the store would not take (a full disk),
// read or left unread: the cycle stops at the first item refused, and reads
// none when the disk has no room to begin with. `retrying`: the cycle before
// was refused, so this one's start is no news. Never throws; every failure is
// logged, a refusal of the store once a cycle.
std::uint32_t analyze_scratch_items(ScratchAnalysisHost& host, SimilarityState& similarity, ScratchSessionSlot& slot,
                                    bool retrying = false);

// The thread's body: loads the session, then one cycle per batch of wakes
// (and, while the store would not take a cycle's results, one every
// `store_retry`, which while the disk still has no room logs one line and
// does nothing else); returns when the signal closes or the program exits.
void scratch_analysis_loop(ScratchAnalysisHost& host, infra::database::Db& db, SimilarityState& similarity,
                           ScratchAnalysisSignal& signal,
                           std::chrono::milliseconds store_retry = std::chrono::seconds(30));

}  // namespace orvane::domain::similarity
