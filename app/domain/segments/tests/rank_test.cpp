/*
 * Checks which regions of a target are chosen for a seed, in what order, and which frame range is
 * given when none can be chosen. The helpers build embeddings whose scores are known in advance
 * and set loudness through the block peaks alone, so each case controls score and loudness
 * separately. The answer is a variant: indices into the target's regions, or one FrameRange as the
 * fallback.
 */
#include "domain_segments/rank.h"

#include <gtest/gtest.h>

namespace orvane::domain::segments {
namespace {

// A unit vector along axis `axis`, quantised: byte 127 at the axis, scale 1/127.
SegmentRegion region(std::uint64_t start, std::uint64_t end, std::size_t axis,
                     float weight = 1.0f) {
  SegmentRegion r;
  r.embedding.assign(512, 0);
  r.embedding[axis] = 127;
  // Against seed_along on the same axis the score comes to 127 * weight / 127 = weight; on another
  // axis it is 0.
  r.scale = weight / 127.0f;
  r.start = start;
  r.end = end;
  r.padded_start = start;
  r.padded_end = end;
  return r;
}

// Blocks of 10 frames, each region's blocks at the given peak level (dB).
SegmentEmbeddings target_with(std::vector<std::pair<SegmentRegion, float>> regions,
                              std::size_t blocks) {
  SegmentEmbeddings t;
  t.block_frames = 10;
  t.level.assign(blocks, 0);
  t.peak.assign(blocks, 0);
  t.threshold_amplitude = 0.01f;  // -40 dB
  for (auto& [r, db] : regions) {
    // Region bounds must be multiples of 10 and `blocks` must reach the last padded end:
    // region(200, 300) writes peaks 20 to 29. Blocks outside the regions keep code 0.
    for (std::uint64_t b = r.padded_start / 10; b < r.padded_end / 10; ++b)
      t.peak[b] = level_code(db);
    t.regions.push_back(r);
  }
  return t;
}

SegmentEmbeddings seed_along(std::size_t axis) {
  SegmentEmbeddings s;
  s.regions.push_back(region(0, 100, axis));
  return s;
}

const CachedTotal kNoCache = [] { return std::optional<std::uint64_t>{}; };

TEST(SegmentRanking, QuietRegionsAreNeverCandidates) {
  auto t = target_with(
      {{region(0, 100, 1), -3.0f}, {region(200, 300, 1), -10.0f}, {region(400, 500, 1), -25.0f}},
      60);
  // All three regions score 1, so loudness alone decides: -10 dB is 7 dB under the loudest and
  // stays, -25 dB is 22 dB under it and goes.
  auto out = rank_segments(seed_along(1), t, 0.5f, 15.0f, kNoCache);
  ASSERT_TRUE(std::holds_alternative<RankedRegions>(out));
  EXPECT_EQ(std::get<RankedRegions>(out).order, (std::vector<std::size_t>{0, 1}));
}

TEST(SegmentRanking, BestFirstAndEqualScoresInFileOrder) {
  auto t = target_with({{region(0, 100, 1, 0.6f), -3.0f},
                        {region(200, 300, 1, 0.9f), -3.0f},
                        {region(400, 500, 1, 0.6f), -3.0f},
                        {region(600, 700, 2), -3.0f}},
                       80);
  auto out = rank_segments(seed_along(1), t, 0.5f, 15.0f, kNoCache);
  ASSERT_TRUE(std::holds_alternative<RankedRegions>(out));
  EXPECT_EQ(std::get<RankedRegions>(out).order, (std::vector<std::size_t>{1, 0, 2}));
}

TEST(SegmentRanking, ASingleLoudRegionIsReturnedWhateverItsScore) {
  // The second region would score 1 but is too quiet, which leaves one candidate; its 0.1 is then
  // accepted although the minimum score is 0.5.
  auto t = target_with({{region(0, 100, 1, 0.1f), -3.0f}, {region(200, 300, 1), -40.0f}}, 40);
  auto out = rank_segments(seed_along(1), t, 0.5f, 15.0f, kNoCache);
  ASSERT_TRUE(std::holds_alternative<RankedRegions>(out));
  EXPECT_EQ(std::get<RankedRegions>(out).order, (std::vector<std::size_t>{0}));
}

TEST(SegmentRanking, NothingSimilarFallsBackToTheBlocksAboveTheThreshold) {
  auto t = target_with({{region(100, 200, 2), -3.0f}, {region(300, 400, 3), -3.0f}}, 60);
  auto out = rank_segments(seed_along(1), t, 0.5f, 15.0f, kNoCache);
  ASSERT_TRUE(std::holds_alternative<FrameRange>(out));
  // The range runs from the first block above the threshold to the end of the last, with the
  // silence from 200 to 300 inside it.
  EXPECT_EQ(std::get<FrameRange>(out), (FrameRange{100, 400}));
  // The cached waveform's length caps the end.
  auto capped = rank_segments(seed_along(1), t, 0.5f, 15.0f,
                              [] { return std::optional<std::uint64_t>(350); });
  EXPECT_EQ(std::get<FrameRange>(capped), (FrameRange{100, 350}));
}

TEST(SegmentRanking, ASilentSeedGivesTheFallback) {
  auto t = target_with({{region(100, 200, 1), -3.0f}}, 30);
  // With no seed regions there is nothing to score, so even a lone loud region comes back as a
  // range and not as an index.
  auto out = rank_segments(SegmentEmbeddings{}, t, 0.5f, 15.0f, kNoCache);
  EXPECT_EQ(std::get<FrameRange>(out), (FrameRange{100, 200}));
}

TEST(SegmentRanking, FallbackWithoutLevelsCoversTheCachedOrUnknownLength) {
  SegmentEmbeddings t;
  t.block_frames = 0;
  EXPECT_EQ(fallback_range(t, kNoCache), (FrameRange{0, kUnknownEnd}));
  EXPECT_EQ(fallback_range(t, [] { return std::optional<std::uint64_t>(777); }),
            (FrameRange{0, 777}));
  t.block_frames = 10;
  t.level.assign(5, 0);
  t.peak.assign(5, 0);
  t.threshold_amplitude = 0.01f;
  EXPECT_EQ(fallback_range(t, kNoCache),
            (FrameRange{0, 50}));  // no block above: the envelope's length
  // The file's own length caps every form; the last block is a short one.
  EXPECT_EQ(fallback_range(t, kNoCache, 47), (FrameRange{0, 47}));
  t.peak[4] = 250;
  // Block 4 spans frames 40 to 50, and the file's length of 43 cuts its end.
  EXPECT_EQ(fallback_range(t, kNoCache, 43), (FrameRange{40, 43}));
  t.block_frames = 0;
  EXPECT_EQ(fallback_range(t, kNoCache, 43), (FrameRange{0, 43}));
}

TEST(SegmentRanking, CandidatesOrderByTotalOrder) {
  // Fields are index, score and start. Region 3 goes before 2 because 5 < 20. Region 1 goes before
  // 0 because the total order puts 0.0 above -0.0; if they compared as equal, the earlier start
  // would put 0 first.
  auto order = rank_segment_candidates({{0, -0.0f, 0}, {1, 0.0f, 10}, {2, 0.7f, 20}, {3, 0.7f, 5}});
  EXPECT_EQ(order, (std::vector<std::size_t>{3, 2, 1, 0}));
}

}  // namespace
}  // namespace orvane::domain::segments
