#include "domain_similarity/similarity_search.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <tuple>

#include "domain_similarity/sign_distance.h"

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

constexpr std::uint16_t kIneligible = 0xffff;
// Distances run 0..kMaxDistance: the weights of one query add up to at most that.
constexpr std::size_t kMaxDistance = 4095;
constexpr std::size_t kDistances = kMaxDistance + 1;
using Histogram = std::array<std::uint32_t, kDistances>;

// The coarse distance of a row is the sum of the query's |value| over the
// dimensions where the row's sign differs from the query's: the query's dot
// product with the row's sign vector, reversed and rescaled. Unlike a plain
// bit count it heeds which dimensions the query leans on, so it ranks far
// closer to the cosine.
struct QueryTables {
  WeightPlanes planes;
  std::array<double, kEmbeddingDim> weights{};  // in distance units
  double total = 0;
};

QueryTables query_tables(std::span<const float> query) {
  QueryTables t;
  const std::size_t n = std::min(query.size(), kEmbeddingDim);
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(query[i])) sum += std::fabs(double{query[i]});
  }
  const double scale = sum > 0 ? static_cast<double>(kMaxDistance) / sum : 0.0;
  std::array<std::uint16_t, kEmbeddingDim> w{};
  SignCode code{};
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(query[i])) continue;  // NaN and infinities weigh nothing
    w[i] = static_cast<std::uint16_t>(std::floor(std::fabs(double{query[i]}) * scale));
    t.weights[i] = w[i];
    t.total += w[i];
    if (query[i] < 0.0f) code[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  t.planes = weight_planes(w, code);
  return t;
}

// Every row's coarse distance to the query (kIneligible for scratch rows, the
// seed and rows outside the scope), counted per distance.
Histogram measure_rows(const SimilarityIndex& index, const QueryTables& tables, IndexKey seed,
                       const KeySet* scope, std::span<std::uint16_t> distances) {
  const auto rows = static_cast<std::uint32_t>(index.rows());
  const SignDistanceKernel kernel = fastest_sign_distance_kernel();
  return tbb::parallel_reduce(
      tbb::blocked_range<std::uint32_t>(0, rows, 8192), Histogram{},
      [&](const tbb::blocked_range<std::uint32_t>& r, Histogram counts) {
        kernel(tables.planes, index.sign_words(r.begin()), r.size(), &distances[r.begin()]);
        for (std::uint32_t row = r.begin(); row < r.end(); ++row) {
          // The file id column is read only when the library alone cannot decide.
          const std::int32_t lib = index.library_id(row);
          if (lib == 0 || (lib == seed.library_id && index.file_id(row) == seed.file_id) ||
              (scope != nullptr && !scope->contains({lib, index.file_id(row)}))) {
            distances[row] = kIneligible;
            continue;
          }
          ++counts[distances[row]];  // the weights' floor keeps it within kMaxDistance
        }
        return counts;
      },
      [](Histogram a, const Histogram& b) {
        for (std::size_t d = 0; d < kDistances; ++d) a[d] += b[d];
        return a;
      });
}

// Two spreads keep recall@50 near 0.98 on uniform random vectors at 1M rows
// for about 28,000 candidates; one and a half fall to 0.93.
constexpr double kMarginSpreads = 2.0;

// How many rows to re-rank: every eligible row whose distance lies within a
// margin of the limit-th closest distance d. Each dimension of a row at angle
// t from the query differs in sign with chance about t / pi, so a distance
// varies by sqrt(sum w^2 p (1 - p)) for p = d / total: a true neighbour may
// sit that far behind rows that merely drew a lucky code, and the margin is a
// few of those spreads.
std::size_t candidate_count(const Histogram& counts, const QueryTables& tables, std::size_t limit) {
  std::size_t seen = 0;
  std::size_t d = 0;
  while (d < kDistances && seen + counts[d] < limit) seen += counts[d++];
  const std::size_t floor = std::max(limit, kMinCandidates), ceiling = std::max(limit, kMaxCandidates);
  if (d == kDistances || tables.total <= 0) return floor;  // fewer eligible rows than the limit
  const double p = std::min(1.0, static_cast<double>(d) / tables.total);
  double squares = 0;
  for (double w : tables.weights) squares += w * w;
  const double spread = std::sqrt(squares * p * (1.0 - p));
  const std::size_t cut = std::min(kMaxDistance, d + static_cast<std::size_t>(std::ceil(kMarginSpreads * spread)));
  std::size_t within = 0;
  for (std::size_t e = 0; e <= cut; ++e) within += counts[e];
  return std::clamp(within, floor, ceiling);
}

// The K best eligible rows by (distance, library id, file id): every row
// closer than the cut-off distance, and of the rows at the cut-off the ones
// first by key. Same outcome as a bounded heap, without one.
std::vector<Candidate> select_candidates(const SimilarityIndex& index, std::span<const std::uint16_t> distances,
                                         const Histogram& counts, std::size_t k) {
  std::size_t below = 0;
  std::size_t cut = 0;
  while (cut < kDistances && below + counts[cut] < k) below += counts[cut++];
  // Collected in fixed slices on the pool, then joined in row order.
  constexpr std::size_t kSlice = 8192;
  const std::size_t slices = (distances.size() + kSlice - 1) / kSlice;
  std::vector<std::vector<Candidate>> closer(slices), tied(slices);
  tbb::parallel_for(std::size_t{0}, slices, [&](std::size_t s) {
    const std::size_t end = std::min(distances.size(), (s + 1) * kSlice);
    for (std::size_t row = s * kSlice; row < end; ++row) {
      const std::uint16_t d = distances[row];
      if (d > cut || d == kIneligible) continue;
      const auto r = static_cast<std::uint32_t>(row);
      (d < cut ? closer[s] : tied[s]).push_back({d, index.library_id(r), index.file_id(r), r});
    }
  });
  std::vector<Candidate> out;
  std::vector<Candidate> at_cut;
  out.reserve(below);
  for (auto& part : closer) out.insert(out.end(), part.begin(), part.end());
  for (auto& part : tied) at_cut.insert(at_cut.end(), part.begin(), part.end());
  const std::size_t room = k - std::min(k, out.size());
  if (at_cut.size() > room) {
    std::nth_element(at_cut.begin(), at_cut.begin() + static_cast<std::ptrdiff_t>(room), at_cut.end(), candidate_less);
    at_cut.resize(room);
  }
  out.insert(out.end(), at_cut.begin(), at_cut.end());
  return out;
}

// Sixteen running sums, added in a fixed order, so the compiler keeps them in
// vector lanes and every candidate's score comes out the same on each search.
float dot(const std::int8_t* values, float scale, std::span<const float> query) {
  constexpr std::size_t kLanes = 16;
  const std::size_t n = std::min(query.size(), kEmbeddingDim);
  std::array<float, kLanes> lanes{};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += static_cast<float>(values[i + l]) * query[i + l];
  }
  float sum = 0.0f;
  for (; i < n; ++i) sum += static_cast<float>(values[i]) * query[i];
  for (float lane : lanes) sum += lane;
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
                                          const KeySet* scope, SearchStats* stats) {
  if (limit == 0 || index.rows() == 0) return {};
  if (scope != nullptr && scope->empty()) return {};
  const QueryTables tables = query_tables(query);
  // Left uninitialised: the scan writes every row's distance, and the pool's
  // threads, not this one, take the page faults of a fresh buffer.
  const auto buffer = std::make_unique_for_overwrite<std::uint16_t[]>(index.rows());
  const std::span<std::uint16_t> distances(buffer.get(), index.rows());
  const Histogram counts = measure_rows(index, tables, seed, scope, distances);
  const std::vector<Candidate> candidates =
      select_candidates(index, distances, counts, candidate_count(counts, tables, limit));
  if (stats != nullptr) stats->candidates = candidates.size();

  // The re-rank reads each candidate's 512 values, mostly from mapped pages
  // that left the resident set: spread over the pool, so the page faults and
  // the dot products of the candidates overlap. Each task asks for the values
  // a few candidates ahead, so their cache misses overlap too.
  std::vector<float> scores(candidates.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, candidates.size(), 64),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      constexpr std::size_t kAhead = 4;
                      for (std::size_t c = r.begin(); c < std::min(r.end(), r.begin() + kAhead); ++c) {
                        index.prefetch_row_values(candidates[c].row);
                      }
                      for (std::size_t c = r.begin(); c < r.end(); ++c) {
                        if (c + kAhead < r.end()) index.prefetch_row_values(candidates[c + kAhead].row);
                        float scale = 0;
                        const std::int8_t* values = index.row_values(candidates[c].row, scale);
                        scores[c] = (values == nullptr || query.empty()) ? 0.0f : dot(values, scale, query);
                      }
                    });
  std::vector<SimilarHit> hits;
  hits.reserve(candidates.size());
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    if (scores[c] < threshold) continue;
    hits.push_back({candidates[c].library_id, candidates[c].file_id, scores[c]});
  }
  if (hits.size() > limit) {
    std::nth_element(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(limit), hits.end(), hit_before);
    hits.resize(limit);
  }
  std::sort(hits.begin(), hits.end(), hit_before);
  return hits;
}

}  // namespace orvane::domain::similarity
