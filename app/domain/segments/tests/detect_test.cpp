/*
 * Feeds hand-made level curves to the loudness envelope and the region detector and checks the
 * exact frames that come back. No audio is decoded: a block's index times the block size gives the
 * expected frame. In the detection cases a block lasts 10 ms, 480 frames at 48 kHz or 10 at 1 kHz,
 * and the last argument of detect_segments is a window of 10 s.
 */
#include "domain_segments/detect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::domain::segments {
namespace {

constexpr float kQuiet = -100.0f, kLoud = -10.0f;

// Levels of runs: (blocks, level) pairs in order.
std::vector<float> levels_of(std::initializer_list<std::pair<int, float>> runs) {
  std::vector<float> out;
  for (auto [n, l] : runs) out.insert(out.end(), static_cast<std::size_t>(n), l);
  return out;
}

TEST(SegmentEnvelope, BlocksAreRmsInDecibelsAndTheLastShortBlockCloses) {
  Envelope env(envelope_block_frames(48000));
  ASSERT_EQ(env.block_frames(), 480u);
  // The one 0.9 must show in the first block's peak and leave its level at 20*log10(0.5), about
  // -6.02 dB. The ten frames past 480 form the short block that finish() closes.
  for (int i = 0; i < 480 + 10; ++i) env.feed(0.5f, i == 3 ? 0.9f : 0.5f);
  env.finish();
  ASSERT_EQ(env.levels().size(), 2u);
  EXPECT_NEAR(env.levels()[0], 20 * std::log10(0.5), 1e-4);
  EXPECT_FLOAT_EQ(env.peaks()[0], 0.9f);
  EXPECT_FLOAT_EQ(env.peaks()[1], 0.5f);
  EXPECT_EQ(env.total_frames(), 490u);
  EXPECT_EQ(envelope_block_frames(0), 1u);
  EXPECT_EQ(envelope_block_frames(50), 1u);
}

TEST(SegmentDetection, GapsMergeBelow200msAndSplitAbove) {
  // 19 blocks are 190 ms and still merge; 20 blocks are exactly 200 ms and already split.
  struct Case {
    int gap_blocks;
    std::size_t regions;
  } cases[] = {{15, 1}, {19, 1}, {20, 2}, {25, 2}};
  for (const auto& c : cases) {
    auto levels =
        levels_of({{50, kQuiet}, {100, kLoud}, {c.gap_blocks, kQuiet}, {100, kLoud}, {50, kQuiet}});
    const std::uint64_t total = levels.size() * 480;
    auto d = detect_segments(levels, 480, total, 480000);
    EXPECT_EQ(d.regions.size(), c.regions) << "gap " << c.gap_blocks;
  }
}

TEST(SegmentDetection, OneSoundGivesOnePaddedRegionWithOneWindow) {
  auto levels = levels_of({{100, kQuiet}, {200, kLoud}, {100, kQuiet}});
  auto d = detect_segments(levels, 480, levels.size() * 480, 480000);
  ASSERT_EQ(d.regions.size(), 1u);
  const auto& r = d.regions[0];
  EXPECT_EQ(r.start, 100u * 480);
  EXPECT_EQ(r.end, 300u * 480);
  // Padding is 3 blocks (30 ms) a side. The padded 206 blocks are 98,880 frames, less than one
  // 480,000-frame window, so a single window covers them all.
  EXPECT_EQ(r.padded_start, 97u * 480);
  EXPECT_EQ(r.padded_end, 303u * 480);
  ASSERT_EQ(r.windows.size(), 1u);
  EXPECT_EQ(r.windows[0], (FrameRange{r.padded_start, r.padded_end}));
  EXPECT_FLOAT_EQ(d.threshold_db, -50.0f);
}

TEST(SegmentDetection, AShortClickSurvivesAsTheLongestRun) {
  // The 4-block click (40 ms) is kept and the 2-block one dropped. The 100 quiet blocks between
  // them are too many for a merge.
  auto levels = levels_of({{100, kQuiet}, {4, kLoud}, {100, kQuiet}, {2, kLoud}, {100, kQuiet}});
  auto d = detect_segments(levels, 480, levels.size() * 480, 480000);
  ASSERT_EQ(d.regions.size(), 1u);
  EXPECT_EQ(d.regions[0].start, 100u * 480);
  EXPECT_EQ(d.regions[0].end, 104u * 480);
}

TEST(SegmentDetection, SilenceHasNoRegionAndThresholdIsTheFloor) {
  auto d = detect_segments(std::vector<float>(100, -200.0f), 480, 48000, 480000);
  EXPECT_TRUE(d.regions.empty());
  EXPECT_FLOAT_EQ(d.threshold_db, -60.0f);
}

TEST(SegmentDetection, LongRegionsGetWindowsSpreadFromTheirStart) {
  // Rate 1000: blocks of 10 frames, windows of 10,000 frames (10 s).
  struct Case {
    int seconds;
    std::vector<std::uint64_t> starts;  // seconds
    std::uint64_t last_end;             // seconds
  } cases[] = {
      {25, {0, 10, 20}, 25}, {130, {0, 30, 60, 90, 120}, 130}, {60, {0, 10, 20, 30, 40, 50}, 60}};
  // 130 s would hold 13 windows end to end, yet five are expected, 30 s apart, while 60 s still
  // gets all six. At 25 s the third window starts at 20 and is cut at the region's end.
  for (const auto& c : cases) {
    std::vector<float> levels(static_cast<std::size_t>(c.seconds) * 100, kLoud);
    auto d = detect_segments(levels, 10, levels.size() * 10, 10000);
    ASSERT_EQ(d.regions.size(), 1u);
    const auto& w = d.regions[0].windows;
    ASSERT_EQ(w.size(), c.starts.size()) << c.seconds << " s";
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].start, c.starts[i] * 1000);
    EXPECT_EQ(w.back().end, c.last_end * 1000);
  }
}

TEST(SegmentDetection, TooManyWindowsCutEveryRegionToOne) {
  std::vector<float> levels;
  for (int i = 0; i < 30; ++i) {
    levels.insert(levels.end(), 5000, kLoud);  // 50 s at rate 1000
    levels.insert(levels.end(), 100, kQuiet);
  }
  // Alone, a 50 s region would take at least five windows, so 30 of them pass 150; the limit is on
  // the file's total, not on one region.
  auto d = detect_segments(levels, 10, levels.size() * 10, 10000);
  ASSERT_EQ(d.regions.size(), 30u);
  for (const auto& r : d.regions) EXPECT_EQ(r.windows.size(), 1u);
}

TEST(SegmentDetection, TwoHundredRegionsKeep128SpreadAndListTheRest) {
  std::vector<float> levels;
  for (int i = 0; i < 200; ++i) {
    levels.insert(levels.end(), 30, kLoud);
    levels.insert(levels.end(), 30, kQuiet);
  }
  auto d = detect_segments(levels, 480, levels.size() * 480, 480000);
  ASSERT_EQ(d.regions.size(), 128u);
  EXPECT_EQ(d.unembedded.size(), 72u);
  // Kept regions stay in file order, the j-th being region floor(j * 200 / 128). The last, j =
  // 127, is region 198, so 199 is left out too.
  for (std::size_t j = 0; j < 128; ++j)
    EXPECT_EQ(d.regions[j].start, (j * 200 / 128) * 60 * 480) << j;
  EXPECT_EQ(d.unembedded[0].start, 2u * 60 * 480);  // 0, 1, 3, 4, 6, ...: 2 is the first left out
  EXPECT_EQ(d.unembedded[0].end, (2u * 60 + 30) * 480);
}

}  // namespace
}  // namespace orvane::domain::segments
