// The edges of what the user gets as segments: a loud run of exactly the
// minimum length is a region of its own beside a longer one, and a trimmed
// segment never reaches into a neighbouring region, even when the waveform's
// bins are wider than the gap between the two.
#include <gtest/gtest.h>

#include "domain_segments/detect.h"
#include "domain_segments/trim.h"

namespace orvane::domain::segments {
namespace {

TEST(SegmentDetection, ARunOfTheMinimumLengthIsARegionBesideALongerOne) {
  constexpr float kQuiet = -100.0f, kLoud = -10.0f;
  struct Case {
    std::uint64_t blocks;
    std::size_t regions;
  } cases[] = {{kMinRegionBlocks - 1, 1}, {kMinRegionBlocks, 2}, {kMinRegionBlocks + 1, 2}};
  for (const auto& c : cases) {
    std::vector<float> levels(50, kQuiet);
    levels.insert(levels.end(), c.blocks, kLoud);
    levels.insert(levels.end(), kGapMergeBlocks + 10, kQuiet);  // too far apart to merge
    levels.insert(levels.end(), 100, kLoud);
    levels.insert(levels.end(), 50, kQuiet);
    auto d = detect_segments(levels, 480, levels.size() * 480, 480000);
    ASSERT_EQ(d.regions.size(), c.regions) << c.blocks << " blocks";
    if (c.regions == 2) {
      EXPECT_EQ(d.regions[0].start, 50u * 480);
      EXPECT_EQ(d.regions[0].end, (50u + c.blocks) * 480);
    }
  }
}

TEST(SegmentTrim, BinsWiderThanTheGapNeverCarryASegmentIntoItsNeighbour) {
  // Blocks of 10 frames; two loud regions 50 frames apart, each padded by 30.
  SegmentEmbeddings t;
  t.block_frames = 10;
  t.level.assign(400, level_code(-100));
  t.peak.assign(400, level_code(-100));
  t.threshold_amplitude = 0.01f;
  for (auto [s, e] : {std::pair<std::uint64_t, std::uint64_t>{1000, 2000}, {2050, 3000}}) {
    SegmentRegion r;
    r.start = s;
    r.end = e;
    r.padded_start = s - 30;
    r.padded_end = e + 30;
    r.scale = 1.0f;
    t.regions.push_back(r);
    for (std::uint64_t b = s / 10; b < e / 10; ++b) t.level[b] = level_code(-10);
  }
  // The player's waveform in bins of 160 frames, loud from the first region
  // to the end of the second: its bin edges fall inside the gap's neighbours.
  auto w = std::make_shared<CachedWaveform>();
  w->bin_frames = 160;
  w->total_frames = 4000;
  w->channels.assign(1, std::vector<std::pair<float, float>>(25, {0.0f, 0.0f}));
  for (std::size_t b = 1000 / 160; b <= 3000 / 160; ++b) w->channels[0][b] = {-0.5f, 0.5f};
  auto source = cached_level_source(w);
  for (const std::vector<std::size_t>& ranked : {std::vector<std::size_t>{0, 1}, std::vector<std::size_t>{1, 0}}) {
    auto r = trim_segments(*source, t, ranked, -15.0f, 500);
    ASSERT_EQ(r.segments.size(), 2u);
    const TrimmedSegment& first = r.segments[0].region == 0 ? r.segments[0] : r.segments[1];
    const TrimmedSegment& second = r.segments[0].region == 0 ? r.segments[1] : r.segments[0];
    EXPECT_LT(first.start, first.end);
    EXPECT_LT(second.start, second.end);
    EXPECT_LE(first.end, 2050u) << "the first runs into the second region";
    EXPECT_GE(second.start, 2000u) << "the second starts inside the first region";
  }
}

}  // namespace
}  // namespace orvane::domain::segments
