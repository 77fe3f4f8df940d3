#pragma once
// The shared state of the similarity index: the similarity root, the index
// behind a reader-writer lock, the library removal epoch, the per-library
// rebuild mutexes, the analysis results discarded because their file changed,
// the files the analysis could not read, whether the index has been loaded,
// and whether each analysis waits for the audio model. Created once at start-up.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "domain_similarity/similarity_index.h"
#include "domain_similarity/model_wait.h"

namespace orvane::domain::similarity {

enum class LoadState : std::uint8_t { NotLoaded = 0, Loading = 1, Loaded = 2 };

class SimilarityState {
 public:
  explicit SimilarityState(std::filesystem::path similarity_root)
      : root_(std::move(similarity_root)) {}

  const std::filesystem::path& root() const { return root_; }

  // The index and its lock: shared for searches and seed look-ups, exclusive
  // for staging, removal and segment swaps. The innermost lock: nothing that
  // takes a database or rebuild lock runs while it is held.
  std::shared_mutex& index_lock() { return index_lock_; }
  SimilarityIndex& index() { return index_; }

  std::atomic<std::uint64_t>& removal_epoch() { return removal_epoch_; }

  // The library's rebuild mutex, created on first use and never removed.
  std::shared_ptr<std::mutex> rebuild_lock(const std::string& library_uuid);

  // Results discarded because the file changed: uuid -> file id -> (size, mtime).
  using DiscardedRows = std::map<std::string, std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>>;
  std::mutex& discarded_rows_lock() { return discarded_mutex_; }
  DiscardedRows& discarded_rows() { return discarded_; }

  // Files whose last analysis could not read them (damaged, cut off, not
  // audio), each with the catalogue's (size, mtime) at that analysis: a seed
  // among them is reported as such, not as one still waiting, until a later
  // analysis reads it or the row changes. Kept for the run; every start tries
  // them again.
  void note_analysis_failed(const std::string& library_uuid, std::int64_t file_id,
                            std::pair<std::int64_t, std::int64_t> size_mtime);
  void clear_analysis_failed(const std::string& library_uuid, std::int64_t file_id);
  bool analysis_failed(const std::string& library_uuid, std::int64_t file_id,
                       std::pair<std::int64_t, std::int64_t> size_mtime);

  LoadState load_state() const { return load_state_.load(); }

  // Claims the load: true when the caller must load now; false once another
  // caller has loaded. Waits (without polling) while another caller loads.
  bool begin_load();
  // Ends a claimed load; `loaded` false lets the next caller try again. Wakes
  // every waiter either way.
  void end_load(bool loaded);

  // Whether the libraries' worker and the scratch area's analysis wait for
  // the audio model, and whom a similar search wakes when its seed waits.
  ModelWait& library_analysis() { return library_analysis_; }
  ModelWait& scratch_analysis() { return scratch_analysis_; }

  // Whether the library has a segment or at least one row (takes the read lock).
  bool library_is_indexed(std::int32_t library_id);
  // Stages a scratch item under library id 0 (takes the write lock).
  void stage_scratch_embedding(std::uint32_t item_id, std::span<const float> embedding);

 private:
  std::filesystem::path root_;
  std::shared_mutex index_lock_;
  SimilarityIndex index_;
  std::atomic<std::uint64_t> removal_epoch_{0};
  std::mutex rebuild_locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> rebuild_locks_;
  std::mutex discarded_mutex_;
  DiscardedRows discarded_;
  std::mutex failed_mutex_;
  DiscardedRows failed_;
  std::atomic<LoadState> load_state_{LoadState::NotLoaded};
  std::mutex load_mutex_;
  std::condition_variable load_changed_;
  ModelWait library_analysis_;
  ModelWait scratch_analysis_;
};

// Ends a claimed load when it goes out of scope: as not loaded unless
// `succeeded()` was called, so a loader that fails or throws never leaves the
// state at "loading" with its waiters stuck.
class LoadClaim {
 public:
  explicit LoadClaim(SimilarityState& state) : state_(state) {}
  ~LoadClaim() { state_.end_load(succeeded_); }
  LoadClaim(const LoadClaim&) = delete;
  LoadClaim& operator=(const LoadClaim&) = delete;
  void succeeded() { succeeded_ = true; }

 private:
  SimilarityState& state_;
  bool succeeded_ = false;
};

}  // namespace orvane::domain::similarity
