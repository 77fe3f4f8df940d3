#include "domain_segments/trim.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::domain::segments {
namespace {

// Blocks of 10 frames; a region [s, e) padded by 3 blocks, its blocks loud.
struct Target {
  SegmentEmbeddings t;
  explicit Target(std::size_t blocks) {
    t.block_frames = 10;
    t.level.assign(blocks, level_code(-100));
    t.peak.assign(blocks, level_code(-100));
    t.threshold_amplitude = 0.01f;  // -40 dB
  }
  void region(std::uint64_t s, std::uint64_t e) {
    SegmentRegion r;
    r.start = s;
    r.end = e;
    r.padded_start = s >= 30 ? s - 30 : 0;
    r.padded_end = std::min<std::uint64_t>(e + 30, t.level.size() * 10);
    r.padded_end = std::max(r.padded_end, r.padded_start + 1);
    r.scale = 1.0f;
    t.regions.push_back(r);
    for (std::uint64_t b = s / 10; b < e / 10; ++b) t.level[b] = level_code(-10);
  }
  void fade(std::uint64_t from_block, std::uint64_t to_block, float db) {
    for (auto b = from_block; b < to_block; ++b) t.level[b] = level_code(db);
  }
};

TEST(SegmentTrim, PeakAccumulatorBinSizes) {
  EXPECT_EQ(new_peak_accumulator(2, 28800000).c, 524288u);
  EXPECT_EQ(new_peak_accumulator(2, 28800000).bin_frames, 64u);
  EXPECT_EQ(new_peak_accumulator(1, 1000).bin_frames, 16u);
  EXPECT_EQ(new_peak_accumulator(1, 1000).current.size(), 1u);
  EXPECT_EQ(new_peak_accumulator(0, 1000).channels, 1u);
}

TEST(SegmentTrim, WithoutPeakBinsARegionKeepsItsLevelWidenedRange) {
  Target x(400);
  x.region(1000, 2000);
  x.fade(200, 210, -50.0f);  // 100 frames of tail above -55 dB
  auto none = no_level_source();
  auto r = trim_segments(*none, x.t, {0}, -15.0f, 500);
  ASSERT_EQ(r.segments.size(), 1u);
  EXPECT_EQ(r.untrimmed, 1u);
  EXPECT_EQ(r.segments[0].start, 970u);  // the padding: the level before it is quiet
  EXPECT_EQ(r.segments[0].end, 2100u);   // widened over the fade, never past it
}

TEST(SegmentTrim, WideningStopsAtTheSearchWindowAndTheNeighbour) {
  Target x(800);
  x.region(1000, 2000);
  x.region(2500, 3500);  // 500 frames after the first: its start bounds the first
  x.fade(200, 250, -20.0f);
  auto none = no_level_source();
  auto r = trim_segments(*none, x.t, {0, 1}, -15.0f, 500);
  ASSERT_EQ(r.segments.size(), 2u);
  EXPECT_EQ(r.segments[0].end, 2500u);    // at most the second one's start
  EXPECT_EQ(r.segments[1].start, 2000u);  // at least the first one's end
  // Far from any neighbour the fade is followed at most 500 ms (50 blocks) past the padding.
  Target far(2000);
  far.region(1000, 2000);
  far.fade(200, 1000, -20.0f);
  auto r2 = trim_segments(*none, far.t, {0}, -15.0f, 500);
  EXPECT_EQ(r2.segments[0].end, 2030u + 500u);
}

TEST(SegmentTrim, CachedBinsPlaceTheEdgesOnTheLoudBins) {
  Target x(400);
  x.region(1000, 2000);
  x.fade(200, 220, -50.0f);
  auto w = std::make_shared<CachedWaveform>();
  w->bin_frames = 10;
  w->total_frames = 4000;
  w->channels.assign(1, std::vector<std::pair<float, float>>(400, {0.0f, 0.0f}));
  for (std::size_t b = 100; b < 200; ++b) w->channels[0][b] = {-0.5f, 0.5f};
  for (std::size_t b = 200; b < 205; ++b)
    w->channels[0][b] = {-0.003f, 0.003f};  // above Z (0.00178)
  auto source = cached_level_source(w);
  auto r = trim_segments(*source, x.t, {0}, -15.0f, 500);
  ASSERT_EQ(r.segments.size(), 1u);
  EXPECT_EQ(r.untrimmed, 0u);
  EXPECT_EQ(r.segments[0].start, 1000u);
  EXPECT_EQ(r.segments[0].end, 2050u);

  // No bin of the padded region above the threshold amplitude: the widened range.
  for (auto& p : w->channels[0]) p = {0.0f, 0.001f};
  auto quiet = trim_segments(*source, x.t, {0}, -15.0f, 500);
  EXPECT_EQ(quiet.segments[0].start, 970u);
  EXPECT_EQ(quiet.segments[0].end, 2200u);
}

TEST(SegmentTrim, ThresholdsOfTheWorkedCase) {
  // -40 dB threshold and a -15 dB offset: Y = -55 dB, Z = 10^(-55/20).
  EXPECT_NEAR(std::pow(10.0, -55.0 / 20.0), 0.00178, 1e-5);
  Target x(400);
  x.region(1000, 2000);
  x.fade(203, 204, -54.5f);  // the first block past the padding, above Y: taken
  x.fade(204, 205, -55.5f);  // below: the widening stops here
  auto none = no_level_source();
  EXPECT_EQ(trim_segments(*none, x.t, {0}, -15.0f, 500).segments[0].end, 2040u);
  EXPECT_TRUE(trim_segments(*none, x.t, {5}, -15.0f, 500).segments.empty());
}

}  // namespace
}  // namespace orvane::domain::segments
