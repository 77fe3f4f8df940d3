
// The two-stage search: its order, what it never returns, scope and limit,
// and its recall against an exact cosine ranking over clustered vectors.
#include "domain_similarity/similarity_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "clustered_vectors.h"

namespace orvane::domain::similarity {
namespace {

using Vec = std::array<float, kEmbeddingDim>;

Vec unit(std::size_t dim, float sign = 1.0f) {
  Vec v{};
  v[dim] = sign;
  return v;
}

// A unit vector at angle `t` between axes 0 and 1.
Vec between(float t) {
  Vec v{};
  v[0] = std::cos(t);
  v[1] = std::sin(t);
  return v;
}

TEST(SimilaritySearch, BestFirstWithTiesByLibraryThenFile) {
  SimilarityIndex index;
  index.quantize_embedding(2, 5, unit(0));
  index.quantize_embedding(1, 9, unit(0));
  index.quantize_embedding(1, 3, unit(0));
  index.quantize_embedding(1, 4, between(0.5f));
  index.quantize_embedding(1, 6, unit(2));  // orthogonal: below the threshold
  const Vec q = unit(0);
  auto hits = similarity_search(index, q, 20, 0.4f, kNoSeed, nullptr);
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].library_id, 1);
  EXPECT_EQ(hits[0].file_id, 3);
  EXPECT_EQ(hits[1].file_id, 9);
  EXPECT_EQ(hits[2].library_id, 2);
  EXPECT_EQ(hits[3].file_id, 4);
  EXPECT_NEAR(hits[0].score, 1.0f, 0.01f);
  EXPECT_NEAR(hits[3].score, std::cos(0.5f), 0.01f);
  EXPECT_EQ(similarity_search(index, q, 2, 0.4f, kNoSeed, nullptr).size(), 2u);
  EXPECT_TRUE(similarity_search(index, q, 0, 0.4f, kNoSeed, nullptr).empty());
}

// More rows tie at the coarse cut-off than there is room for: the first by
// (library, file) are kept, whatever their row order.
TEST(SimilaritySearch, CoarseTiesAreCutByKey) {
  SimilarityIndex index;
  for (std::int64_t f = 4100; f > 0; --f) index.quantize_embedding(2, f, unit(0));
  index.quantize_embedding(1, 9999, unit(0));
  auto hits = similarity_search(index, unit(0), 4000, 0.4f, kNoSeed, nullptr);
  ASSERT_EQ(hits.size(), 4000u);
  EXPECT_EQ(hits.front().library_id, 1);
  EXPECT_EQ(hits[1].file_id, 1);
  EXPECT_EQ(hits.back().file_id, 3999);
}

TEST(SimilaritySearch, SeedAndScratchItemsAreNeverHits) {
  SimilarityIndex index;
  index.quantize_embedding(1, 1, unit(0));
  index.quantize_embedding(1, 2, unit(0));  // identical to the seed: found
  index.quantize_embedding(0, 7, unit(0));  // a scratch item: never found
  auto hits = similarity_search(index, unit(0), 20, 0.4f, {1, 1}, nullptr);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].file_id, 2);
}

TEST(SimilaritySearch, ScopeAdmitsOnlyItsKeys) {
  SimilarityIndex index;
  for (int f = 1; f <= 5; ++f) index.quantize_embedding(1, f, between(0.05f * static_cast<float>(f)));
  KeySet empty;
  EXPECT_TRUE(similarity_search(index, unit(0), 20, 0.0f, kNoSeed, &empty).empty());
  KeySet some{{1, 2}, {1, 4}, {9, 9}};
  auto hits = similarity_search(index, unit(0), 20, 0.0f, kNoSeed, &some);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].file_id, 2);
  EXPECT_EQ(hits[1].file_id, 4);
}

TEST(SimilaritySearch, EmptyQueryAndEmptyIndexFindNothingUseful) {
  SimilarityIndex empty_index;
  EXPECT_TRUE(similarity_search(empty_index, unit(0), 20, 0.0f, kNoSeed, nullptr).empty());
  SimilarityIndex index;
  index.quantize_embedding(1, 1, unit(0));
  // An empty query scores 0: kept at threshold 0, dropped at 0.3.
  EXPECT_EQ(similarity_search(index, {}, 20, 0.0f, kNoSeed, nullptr).size(), 1u);
  EXPECT_TRUE(similarity_search(index, {}, 20, 0.3f, kNoSeed, nullptr).empty());
}

// Exact cosine top-k against the two-stage search over 60,000 vectors, from
// well-separated clusters to uniform random directions: the coarse stage must
// not lose the true neighbours when they are barely closer than the rest, and
// the re-rank must order what it keeps by the stored vectors exactly.
struct RecallCase {
  const char* shape;
  std::size_t clusters;  // 0: uniform
  float spread;
  double mean_at_least;
  double worst_at_least;
};

TEST(SimilaritySearch, RecallAgainstExactCosine) {
  constexpr std::size_t kRows = 60000, kQueries = 30, kTop = 50;
  const RecallCase cases[] = {
      {"well separated", 300, 1.0f, 0.95, 0.8},
      {"noisy clusters", 300, 3.0f, 0.95, 0.8},
      {"uniform", 0, 1.0f, 0.95, 0.8},
  };
  for (const RecallCase& c : cases) {
    SCOPED_TRACE(c.shape);
    // The queries are held-out vectors of the same shape.
    const auto data = testing::clustered_vectors(kRows + kQueries, c.clusters, c.spread, 42);
    SimilarityIndex index;
    for (std::size_t r = 0; r < kRows; ++r) {
      index.quantize_embedding(1 + static_cast<std::int32_t>(r % 3), static_cast<std::int64_t>(r),
                               std::span<const float>(&data[r * kEmbeddingDim], kEmbeddingDim));
    }
    double recall_sum = 0, worst = 1;
    std::vector<std::pair<float, std::size_t>> exact(kRows);
    for (std::size_t q = 0; q < kQueries; ++q) {
      const float* query = &data[(kRows + q) * kEmbeddingDim];
      for (std::size_t r = 0; r < kRows; ++r) {
        float dot = 0;
        for (std::size_t i = 0; i < kEmbeddingDim; ++i) dot += query[i] * data[r * kEmbeddingDim + i];
        exact[r] = {-dot, r};
      }
      std::partial_sort(exact.begin(), exact.begin() + kTop, exact.end());
      std::set<std::int64_t> truth;
      for (std::size_t i = 0; i < kTop; ++i) truth.insert(static_cast<std::int64_t>(exact[i].second));
      auto hits = similarity_search(index, std::span<const float>(query, kEmbeddingDim), kTop, -1.0f,
                                    kNoSeed, nullptr);
      ASSERT_EQ(hits.size(), kTop);
      std::size_t found = 0;
      for (std::size_t h = 0; h < hits.size(); ++h) {
        found += truth.count(hits[h].file_id);
        // Each score is the query's dot product with the stored vector, best first.
        const auto stored = index.indexed_embedding(hits[h].library_id, hits[h].file_id);
        ASSERT_TRUE(stored.has_value());
        double dot = 0;
        for (std::size_t i = 0; i < kEmbeddingDim; ++i) dot += double{(*stored)[i]} * query[i];
        EXPECT_NEAR(hits[h].score, dot, 1e-4);
        if (h > 0) {
          EXPECT_GE(hits[h - 1].score, hits[h].score);
        }
      }
      const double recall = static_cast<double>(found) / kTop;
      recall_sum += recall;
      worst = std::min(worst, recall);
      EXPECT_NEAR(hits[0].score, -exact[0].first, 0.02f);
    }
    EXPECT_GE(recall_sum / kQueries, c.mean_at_least);
    EXPECT_GE(worst, c.worst_at_least);
  }
}

}  // namespace
}  // namespace orvane::domain::similarity
