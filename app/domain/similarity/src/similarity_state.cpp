/*
 * Guards the state that loading, analysis and search share, each part behind a lock of its own:
 * the rebuild mutexes per library, the noted analysis failures, the load state and the index. The
 * caller to whom begin_load returns true has to call end_load, as others sleep inside begin_load
 * until then. The index lock is taken shared to read and exclusive to write.
 */
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

std::shared_ptr<std::mutex> SimilarityState::rebuild_lock(const std::string& library_uuid) {
  std::lock_guard lock(rebuild_locks_mutex_);
  // Looked up and filled under one lock, so two threads asking for the same library get the same
  // mutex.
  auto& slot = rebuild_locks_[library_uuid];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

void SimilarityState::note_analysis_failed(const std::string& library_uuid, std::int64_t file_id,
                                           std::pair<std::int64_t, std::int64_t> size_mtime) {
  std::lock_guard lock(failed_mutex_);
  failed_[library_uuid][file_id] = size_mtime;
}

void SimilarityState::clear_analysis_failed(const std::string& library_uuid, std::int64_t file_id) {
  std::lock_guard lock(failed_mutex_);
  auto it = failed_.find(library_uuid);
  if (it == failed_.end()) return;
  it->second.erase(file_id);
  if (it->second.empty()) failed_.erase(it);
}

bool SimilarityState::analysis_failed(const std::string& library_uuid, std::int64_t file_id,
                                      std::pair<std::int64_t, std::int64_t> size_mtime) {
  std::lock_guard lock(failed_mutex_);
  auto it = failed_.find(library_uuid);
  if (it == failed_.end()) return false;
  auto file = it->second.find(file_id);
  // A failure counts only for the size and time it was noted with, so a changed file no longer
  // counts as failed.
  return file != it->second.end() && file->second == size_mtime;
}

bool SimilarityState::begin_load() {
  std::unique_lock lock(load_mutex_);
  for (;;) {
    const LoadState now = load_state_.load();
    if (now == LoadState::Loaded) return false;
    if (now == LoadState::NotLoaded) {
      load_state_.store(LoadState::Loading);
      return true;
    }
    // After a failed load the state is NotLoaded again, and the first waiter to wake becomes the
    // next loader.
    load_changed_.wait(lock);
  }
}

void SimilarityState::end_load(bool loaded) {
  {
    std::lock_guard lock(load_mutex_);
    load_state_.store(loaded ? LoadState::Loaded : LoadState::NotLoaded);
  }
  load_changed_.notify_all();
}

bool SimilarityState::library_is_indexed(std::int32_t library_id) {
  std::shared_lock lock(index_lock_);
  return index_.has_library(library_id);
}

void SimilarityState::stage_scratch_embedding(std::uint32_t item_id, std::span<const float> embedding) {
  std::unique_lock lock(index_lock_);
  index_.quantize_embedding(0, item_id, embedding);
}

}  // namespace orvane::domain::similarity
