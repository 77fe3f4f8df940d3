#include "domain_similarity/similarity_search.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

namespace orvane::domain::similarity {
namespace {

struct Candidate {
  std::uint32_t distance;
  std::int32_t library_id;
  std::int64_t file_id;
  std::uint32_t row;
};

bool candidate_less(const Candidate& a, const Candidate& b) {
  return std::tie(a.distance, a.library_id, a.file_id) < std::tie(b.distance, b.library_id, b.file_id);
}

SignCode query_code(std::span<const float> query) {
  SignCode code{};
  const std::size_t n = std::min(query.size(), kEmbeddingDim);
  for (std::size_t i = 0; i < n; ++i) {
    if (query[i] < 0.0f) code[i / 64] |= std::uint64_t{1} << (i % 64);  // NaN stays clear
  }
  return code;
}

// The K best eligible rows of [begin, end) by (distance, library, file), as a
// max-heap whose top is the worst kept candidate.
void scan_rows(const SimilarityIndex& index, const SignCode& code, std::size_t k, IndexKey seed,
               const KeySet* scope, std::uint32_t begin, std::uint32_t end, std::vector<Candidate>& heap) {
  for (std::uint32_t row = begin; row < end; ++row) {
    const std::int32_t lib = index.library_id(row);
    if (lib == 0) continue;
    const std::int64_t file = index.file_id(row);
    if (lib == seed.library_id && file == seed.file_id) continue;
    const std::uint64_t* words = index.sign_words(row);
    std::uint32_t distance = 0;
    for (std::size_t w = 0; w < kSignWords; ++w) distance += static_cast<std::uint32_t>(std::popcount(words[w] ^ code[w]));
    const Candidate c{distance, lib, file, row};
    if (heap.size() == k && !candidate_less(c, heap.front())) continue;
    if (scope != nullptr && !scope->contains({lib, file})) continue;
    heap.push_back(c);
    std::push_heap(heap.begin(), heap.end(), candidate_less);
    if (heap.size() > k) {
      std::pop_heap(heap.begin(), heap.end(), candidate_less);
      heap.pop_back();
    }
  }
}

std::vector<Candidate> merge(std::vector<Candidate> a, std::vector<Candidate> b, std::size_t k) {
  if (a.size() < b.size()) std::swap(a, b);
  a.insert(a.end(), b.begin(), b.end());
  if (a.size() > k) {
    std::nth_element(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(k - 1), a.end(), candidate_less);
    a.resize(k);
  }
  // Kept as a heap so a body that continues scanning can use it.
  std::make_heap(a.begin(), a.end(), candidate_less);
  return a;
}

float dot(const std::int8_t* values, float scale, std::span<const float> query) {
  const std::size_t n = std::min(query.size(), kEmbeddingDim);
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<float>(values[i]) * query[i];
  return scale * sum;
}

// Score descending by the total order of floats, then library id as
// unsigned, then file id.
bool hit_before(const SimilarHit& a, const SimilarHit& b) {
  auto total = [](float f) {
    auto bits = std::bit_cast<std::int32_t>(f);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
  };
  const auto sa = total(a.score), sb = total(b.score);
  if (sa != sb) return sa > sb;
  const auto la = static_cast<std::uint32_t>(a.library_id), lb = static_cast<std::uint32_t>(b.library_id);
  if (la != lb) return la < lb;
  return a.file_id < b.file_id;
}

}  // namespace

std::vector<SimilarHit> similarity_search(const SimilarityIndex& index, std::span<const float> query,
                                          std::size_t limit, float threshold, IndexKey seed,
                                          const KeySet* scope) {
  if (limit == 0 || index.rows() == 0) return {};
  if (scope != nullptr && scope->empty()) return {};
  const SignCode code = query_code(query);
  const std::size_t k = std::max(limit, kMinCandidates);
  const auto rows = static_cast<std::uint32_t>(index.rows());

  std::vector<Candidate> candidates = tbb::parallel_reduce(
      tbb::blocked_range<std::uint32_t>(0, rows, 4096), std::vector<Candidate>{},
      [&](const tbb::blocked_range<std::uint32_t>& r, std::vector<Candidate> heap) {
        heap.reserve(std::min<std::size_t>(k + 1, heap.size() + r.size() + 1));
        scan_rows(index, code, k, seed, scope, r.begin(), r.end(), heap);
        return heap;
      },
      [&](std::vector<Candidate> a, std::vector<Candidate> b) { return merge(std::move(a), std::move(b), k); });

  std::vector<SimilarHit> hits;
  hits.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    float scale = 0;
    const std::int8_t* values = index.row_values(c.row, scale);
    const float score = (values == nullptr || query.empty()) ? 0.0f : dot(values, scale, query);
    if (score < threshold) continue;
    hits.push_back({c.library_id, c.file_id, score});
  }
  std::sort(hits.begin(), hits.end(), hit_before);
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace orvane::domain::similarity
