#pragma once
// The two-stage nearest-neighbour search over the similarity index: a
// parallel Hamming scan of the resident sign codes keeps the K best rows; an
// 8-bit dot product with the query re-ranks them. K adapts to how far the
// limit-th closest code lies from the query: a wide margin of Hamming
// distance beyond it when neighbours are barely closer than the rest (noisy
// or uniform data), few rows when they stand apart. For unit-length
// embeddings the score approximates the cosine similarity.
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
// K never falls below the first, nor rises above the second (unless the limit
// asks for more).
inline constexpr std::size_t kMinCandidates = 4000;
inline constexpr std::size_t kMaxCandidates = 120000;

// What one search did, for the benchmark and the logs.
struct SearchStats {
  std::size_t candidates = 0;  // rows re-ranked
};

// Hits best first (score descending, then library id, then file id), at most
// `limit`, each scoring at least `threshold`. Scratch rows (library 0) and the
// seed are never hits; a scope, when given, admits only its keys (an empty
// scope finds nothing). The caller holds the index's read lock throughout.
std::vector<SimilarHit> similarity_search(const SimilarityIndex& index, std::span<const float> query,
                                          std::size_t limit, float threshold, IndexKey seed,
                                          const KeySet* scope, SearchStats* stats = nullptr);

}  // namespace orvane::domain::similarity
