// The in-memory index: staging, segment installation, removal that keeps the
// rows dense, and the read-backs a search and a seed look-up use.
#include "domain_similarity/similarity_index.h"

#include <gtest/gtest.h>

#include <cmath>

#include "domain_similarity/similarity_state.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::similarity {
namespace {

using Vec = std::array<float, kEmbeddingDim>;

// Sine values one radian apart, so the largest magnitude is close to 1 and different bases give
// clearly different vectors.
Vec ramp(float base) {
  Vec v{};
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] = std::sin(base + static_cast<float>(i));
  return v;
}

// Rounding loses at most half a step. With magnitudes up to 1 a step is at most 1/127, so a whole
// step leaves room for float error but still catches a wrong vector.
void expect_close(const Vec& a, const Vec& b) {
  float worst = 0;
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  EXPECT_LT(worst, 1.0f / 127.0f);
}

std::unique_ptr<MappedSegment> segment_with(const testing::TempDir& dir, const std::string& name,
                                            std::initializer_list<std::pair<std::int64_t, Vec>> items) {
  std::vector<SegmentEntry> entries;
  for (const auto& [id, v] : items) entries.push_back({id, quantize_vector(v)});
  const auto path = dir / name;
  // EXPECT is used since ASSERT returns without a value and cannot compile in a function that
  // returns one.
  EXPECT_TRUE(write_segment_file(path, entries));
  auto seg = open_segment_file(path);
  EXPECT_TRUE(seg);
  return std::move(*seg);
}

TEST(SimilarityIndex, RestagingAKeyKeepsOneRowAndReadsTheNewVector) {
  SimilarityIndex index;
  index.quantize_embedding(3, 7, ramp(1));
  index.quantize_embedding(3, 7, ramp(2));
  EXPECT_EQ(index.rows(), 1u);
  // Restaging appends a second slot and points the row at it; the first slot stays behind, stale,
  // until a removal repacks.
  EXPECT_EQ(index.staging_slots_for_tests(), 2u);
  auto got = index.indexed_embedding(3, 7);
  ASSERT_TRUE(got);
  expect_close(*got, ramp(2));

  // One value short of the dimension: the call is ignored, leaving neither a row nor an error.
  std::vector<float> short_vector(511, 0.5f);
  index.quantize_embedding(3, 8, short_vector);
  EXPECT_EQ(index.rows(), 1u);
  EXPECT_FALSE(index.indexed_embedding(3, 8));
}

TEST(SimilarityIndex, RemovalRepacksStagingAndIgnoresUnknownKeys) {
  SimilarityIndex index;
  index.quantize_embedding(1, 1, ramp(1));
  index.quantize_embedding(1, 1, ramp(5));  // a stale slot
  index.quantize_embedding(2, 9, ramp(3));
  index.remove_index_keys({{5, 5}});
  EXPECT_EQ(index.staging_slots_for_tests(), 3u) << "unknown keys leave even stale slots alone";
  // Three slots shrink to one: both slots of (1, 1) go, and the vector of (2, 9) moves to the
  // front. Its row must follow the move, which the read-back below checks.
  index.remove_index_keys({{1, 1}});
  EXPECT_EQ(index.rows(), 1u);
  EXPECT_EQ(index.staging_slots_for_tests(), 1u);
  EXPECT_FALSE(index.indexed_embedding(1, 1));
  auto kept = index.indexed_embedding(2, 9);
  ASSERT_TRUE(kept);
  expect_close(*kept, ramp(3));
}

TEST(SimilarityIndex, SegmentRowsAndTheirLifecycle) {
  // The folder is declared before the index and so outlives it, along with the segment files the
  // index holds open.
  testing::TempDir dir;
  SimilarityIndex index;
  index.install_library_segment(3, segment_with(dir, "a.bin", {{10, ramp(1)}, {11, ramp(2)}}));
  index.quantize_embedding(3, 12, ramp(3));
  index.quantize_embedding(4, 1, ramp(4));
  // Two rows come from the segment and two from staging.
  EXPECT_EQ(index.rows(), 4u);
  auto seg_row = index.indexed_embedding(3, 11);
  ASSERT_TRUE(seg_row);
  expect_close(*seg_row, ramp(2));

  // Taken segment: its rows stay but have no vector.
  auto taken = index.take_library_segment(3);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(index.indexed_embedding(3, 11));
  EXPECT_TRUE(index.indexed_embedding(3, 12));
  index.install_library_segment(3, std::move(taken));

  // Drops library 3's rows from the segment and from staging alike, leaving only (4, 1), but keeps
  // the segment itself until the library is removed.
  index.drop_library_rows(3);
  EXPECT_EQ(index.rows(), 1u);
  EXPECT_TRUE(index.has_library(3)) << "the segment is still registered";
  index.remove_library_from_index(3);
  EXPECT_FALSE(index.has_library(3));
  EXPECT_TRUE(index.has_library(4));
  auto other = index.indexed_embedding(4, 1);
  ASSERT_TRUE(other);
  expect_close(*other, ramp(4));
}

TEST(SimilarityState, ScratchItemsAreStagedUnderLibraryZero) {
  // Staging works in memory, so the root folder does not have to exist.
  SimilarityState state("/nonexistent");
  state.stage_scratch_embedding(7, ramp(1));
  EXPECT_TRUE(state.library_is_indexed(0));
  std::shared_lock lock(state.index_lock());
  EXPECT_TRUE(state.index().indexed_embedding(0, 7));
}

}  // namespace
}  // namespace orvane::domain::similarity
