#pragma once
// The two-stage nearest-neighbour search over the similarity index: a
// parallel Hamming scan of the resident sign codes keeps the K best rows
// (K = max(limit, 4000)); an 8-bit dot product with the query re-ranks them.
// For unit-length embeddings the score approximates the cosine similarity.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "domain_similarity/similarity_index.h"

namespace orvane::domain::similarity {

struct SimilarHit {
  std::int32_t library_id = 0;
  std::int64_t file_id = 0;
  float score = 0;
};

// Callers without a seed pass this key: it matches no row.
inline constexpr IndexKey kNoSeed{-1, std::numeric_limits<std::int64_t>::max()};
inline constexpr std::size_t kMinCandidates = 4000;

// Hits best first (score descending, then library id, then file id), at most
// `limit`, each scoring at least `threshold`. Scratch rows (library 0) and the
// seed are never hits; a scope, when given, admits only its keys (an empty
// scope finds nothing). The caller holds the index's read lock throughout.
std::vector<SimilarHit> similarity_search(const SimilarityIndex& index, std::span<const float> query,
                                          std::size_t limit, float threshold, IndexKey seed,
                                          const KeySet* scope);

}  // namespace orvane::domain::similarity
