#pragma once
// Letting go of libraries the catalogue no longer holds: their rows and
// segments leave the similarity index, their segment folders are deleted and
// the removal epoch moves, so analysis threads still at work on one notice.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

// After a library was deleted. Waits for a rebuild of that library that is
// under way, so none puts its segment back afterwards. Blocks on disk.
void forget_library(SimilarityState& state, std::int32_t library_id,
                    const std::string& library_uuid);

// After every library was cleared: the index starts empty (scratch rows with
// it; scratch seeds fall back to their stored embeddings) and the cleared
// libraries' (id, uuid) leave the index once any rebuild of theirs has
// ended; then the whole similarity folder goes.
void forget_all_libraries(SimilarityState& state,
                          const std::vector<std::pair<std::int32_t, std::string>>& libraries);

}  // namespace orvane::domain::similarity
