#include "domain_similarity/removed_libraries.h"

#include <mutex>
#include <shared_mutex>

#include "domain_similarity/index_loader.h"

namespace orvane::domain::similarity {

void forget_library(SimilarityState& state, std::int32_t library_id,
                    const std::string& library_uuid) {
  {
    const auto rebuild = state.rebuild_lock(library_uuid);
    std::lock_guard serial(*rebuild);
    {
      std::unique_lock lock(state.index_lock());
      state.index().remove_library_from_index(library_id);
    }
    remove_segment_dir(state.root(), library_uuid);
  }
  state.removal_epoch().fetch_add(1);
}

void forget_all_libraries(SimilarityState& state,
                          const std::vector<std::pair<std::int32_t, std::string>>& libraries) {
  {
    SimilarityIndex empty;
    std::unique_lock lock(state.index_lock());
    state.index() = std::move(empty);
  }
  // A rebuild that was under way may have put its segment back meanwhile;
  // waiting for each one ends them all before their folders go.
  for (const auto& [id, uuid] : libraries) {
    const auto rebuild = state.rebuild_lock(uuid);
    std::lock_guard serial(*rebuild);
    {
      std::unique_lock lock(state.index_lock());
      state.index().remove_library_from_index(id);
    }
  }
  // Folders of libraries the catalogue had already lost go with the rest.
  remove_similarity_root(state.root());
  state.removal_epoch().fetch_add(1);
}

}  // namespace orvane::domain::similarity
