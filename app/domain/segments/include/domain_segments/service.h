#pragma once
// The segment service: the cache database, the work state through which
// selections and prefetches hand files over, and one worker thread,
// "similar-segments", that computes one file at a time (the pending
// foreground job first, then the prefetch queue). Built once by set-up; opens
// nothing and starts no thread until the first selection.
//
// Locks: the work lock guards the jobs and is never held while computing or
// storing; the store lock guards the connection, the total lock sits inside
// it; the failure memo, the unresolvable-key set and the settings each have a
// lock taken with no other lock held.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "domain_segments/host.h"
#include "domain_segments/store.h"
#include "domain_segments/types.h"

namespace orvane::domain::segments {

// How a job ended when it gave no segments.
enum class OutcomeKind : std::uint8_t {
  Unavailable = 0,   // the path has no file system entry
  DecodeFailed = 1,  // remembered until the sound is analysed again
  InferFailed = 2,   // model failure, or the computation did not run
  Cancelled = 3,
  FileChanged = 4,  // changed during both attempts
  Exiting = 5,
};

using SharedEmbeddings = std::shared_ptr<const SegmentEmbeddings>;
using JobReply = std::variant<SharedEmbeddings, OutcomeKind>;

// The failure codes of a selection, in the order of their index.
enum class FailureCode : std::uint8_t {
  SeedUnavailable = 0,
  TargetUnavailable = 1,
  NotAnalyzed = 2,
  DecodeFailed = 3,
  InferFailed = 4,
  FileChanged = 5,
  Cancelled = 6,
};
enum class Side : std::uint8_t { Seed = 0, Target = 1 };
struct SegmentFailure {
  FailureCode code;
  Side side;
  bool operator==(const SegmentFailure&) const = default;
};
// "SEED_UNAVAILABLE" … "CANCELLED"; "seed" or "target".
const char* failure_code_text(FailureCode code);
const char* side_text(Side side);
FailureCode failure_for(OutcomeKind kind, Side side);

struct SegmentServiceConfig {
  float similarity_threshold = 0.5f;
  float quiet_gate_db = 15.0f;
  float trim_level_offset_db = -15.0f;
  std::uint32_t trim_search_ms = 500;
};

// Time limits of the service; tests shorten them.
struct SegmentServiceTimes {
  std::chrono::seconds session_idle_limit{120};
  std::chrono::milliseconds worker_wait{10000};  // the worker's longest sleep
  // The longest a request waits for its answer; a worker that died or hangs
  // ends its waiters with INFER_FAILED instead of holding pool threads.
  std::chrono::milliseconds reply_limit{std::chrono::minutes(15)};
};

class SegmentService {
 public:
  SegmentService(std::optional<std::filesystem::path> db_path, std::shared_ptr<SegmentHost> host,
                 SegmentServiceTimes times = {});
  ~SegmentService();  // stops and joins a worker it started
  SegmentService(const SegmentService&) = delete;
  SegmentService& operator=(const SegmentService&) = delete;

  SegmentHost& host() { return *host_; }
  const std::optional<std::filesystem::path>& db_path() const { return db_path_; }
  const SegmentServiceTimes& times() const { return times_; }

  // The store, opened on the first call; concurrent callers wait for it.
  SegmentStore& store();
  // Whether the store has been opened (the purge then uses it).
  bool store_open() const { return store_ready_.load(); }

  std::atomic<std::uint64_t>& purge_generation() { return purge_generation_; }
  std::atomic<std::uint64_t>& generation_counter() { return generation_counter_; }
  std::atomic<bool>& feature_used() { return feature_used_; }
  SegmentServiceConfig config() const;

  // Starts the worker once (swaps the started flag). Error: the thread could
  // not be created; the flag is clear again.
  Result<void, std::string> ensure_worker();
  bool worker_started() const { return worker_started_.load(); }
  // For a test that runs without a worker: claims the flag only.
  void mark_worker_started_for_tests() { worker_started_ = true; }
  // Seams: tests wait with these until the worker has examined its idle
  // session (how many times) and see whether one is loaded.
  std::uint64_t idle_checks_for_tests() const { return idle_checks_.load(); }
  bool session_loaded_for_tests() const { return session_loaded_.load(); }
  // Seams: tests wait with these for the requests waiting on the job in flight
  // (0 without one) and on the pending one.
  std::size_t in_flight_waiters_for_tests();
  bool foreground_pending_for_tests();
  std::size_t pending_waiters_for_tests();
  // Wakes the worker without giving it work.
  void wake();

  struct State;
  State& state() { return *state_; }

 private:
  void worker_loop();

  std::optional<std::filesystem::path> db_path_;
  std::shared_ptr<SegmentHost> host_;
  SegmentServiceTimes times_;
  std::once_flag store_once_;
  std::unique_ptr<SegmentStore> store_;
  std::atomic<bool> store_ready_{false};
  std::atomic<std::uint64_t> purge_generation_{0};
  std::atomic<std::uint64_t> generation_counter_{0};
  std::atomic<bool> feature_used_{false};
  std::atomic<bool> worker_started_{false};
  std::atomic<std::uint64_t> idle_checks_{0};
  std::atomic<bool> session_loaded_{false};
  std::unique_ptr<State> state_;
};

// The key resolved through the host, with the purge generation read just
// before. Failure: NOT_ANALYZED, or the side's UNAVAILABLE (logged).
Result<SegmentFileInfo, SegmentFailure> resolve_segment_key(SegmentService& service, FileKey key,
                                                            Side side);

// The foreground request of a selection: blocks until the file's segments
// are known. A newer selection's request for another file cancels this one.
Result<SharedEmbeddings, SegmentFailure> request_segment_embeddings(SegmentService& service,
                                                                    FileKey key,
                                                                    const SegmentFileInfo& info,
                                                                    Side side,
                                                                    std::uint64_t generation);

// Replaces the background queue with the seed and targets (first occurrence
// each, unresolvable keys skipped and warned about once) and cancels a
// background computation no longer listed. Nothing before the first selection.
void prefetch_similar_segments(SegmentService& service, FileKey seed,
                               const std::vector<FileKey>& targets);

// What a caller asks to purge; RelocatedLibrary deletes like Library but
// warns differently when it fails.
struct SegmentPurgeRequest {
  enum class Kind { Library, RelocatedLibrary, AllLibraries, ScratchItems, ScratchAll } kind;
  std::string library_uuid;
  std::vector<std::uint32_t> scratch_ids;
};

// Raises the purge generation at once, so no computation resolved before it
// stores its result, then deletes on a thread "similar-segments-purge" (inline
// when that cannot start). Returns at once. No service: nothing.
void spawn_segments_purge(const std::shared_ptr<SegmentService>& service,
                          SegmentPurgeRequest request);
// The deletion itself; failures are logged. Marks the cached total unknown.
void purge_segments(SegmentService& service, const SegmentPurgeTarget& target, bool relocated);

}  // namespace orvane::domain::segments
