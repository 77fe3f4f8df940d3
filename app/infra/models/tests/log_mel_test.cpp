// The log-mel front end: silence, frame count, and a generated signal against
// an independent numpy reference.
#include "infra_models/log_mel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "infra_models/embedding_pool.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::models {
namespace {

// The comparison is exact: silence must give the floor value itself, not something near it, and
// the number of frames is fixed by the window length.
TEST(LogMel, SilenceIsTheFloorInEveryFrame) {
  LogMelFrontEnd front;
  const std::vector<float> zeros(kWindowSamples, 0.0f);
  const LogMel mel = front.compute(zeros);
  ASSERT_EQ(mel.frames, 1001u);
  ASSERT_EQ(mel.values.size(), 1001u * kMelBands);
  for (float v : mel.values) ASSERT_EQ(v, -100.0f);
}

TEST(LogMel, MelScaleAndBankShape) {
  // The scale is linear at the low end with 200/3 Hz to a mel, so 50 Hz is 50 x 3 / 200 = 0.75.
  EXPECT_DOUBLE_EQ(hz_to_mel(50.0), 0.75);
  // Above 1000 Hz the scale is logarithmic, starting from 15 mel. This value and the round trip at
  // 3000 Hz both exercise that part.
  EXPECT_NEAR(hz_to_mel(14000.0), 53.38529604052273, 1e-12);
  EXPECT_NEAR(mel_to_hz(hz_to_mel(3000.0)), 3000.0, 1e-9);
  LogMelFrontEnd front;
  // Nothing below 50 Hz (bin 1 is 46.875 Hz) nor above 14 kHz.
  for (std::size_t m = 0; m < kMelBands; ++m) {
    EXPECT_EQ(front.weight_for_tests(0, m), 0.0);
    EXPECT_EQ(front.weight_for_tests(1, m), 0.0);
    EXPECT_EQ(front.weight_for_tests(kFftBins - 1, m), 0.0);
  }
}

TEST(LogMel, GeneratedToneMatchesTheNumpyReference) {
  std::vector<float> x(kWindowSamples);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    // A steady tone plus a weaker, decaying one, so the frames differ over time and a mistake in
    // frame order or position shows up.
    x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 997.0 * t) +
                              0.1 * std::sin(2 * std::numbers::pi * 6100.0 * t) * std::exp(-t));
  }
  orvane::testing::TempDir dir;
  {
    // The inner block closes the stream, which writes out its buffer before the reference script
    // opens the file.
    std::ofstream out(dir / "in.f32", std::ios::binary);
    out.write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(x.size() * 4));
  }
  const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_MEL_REFERENCE + " " +
                              (dir / "in.f32").string() + " " + (dir / "ref.f32").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir / "ref.f32", std::ios::binary);
  std::vector<float> reference(1001 * kMelBands);
  in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size() * 4));
  // A short reference file would leave zeros at the end of the vector and make the comparison
  // below meaningless, so the byte count is checked first.
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(reference.size() * 4));

  LogMelFrontEnd front;
  const LogMel mel = front.compute(x);
  ASSERT_EQ(mel.values.size(), reference.size());
  float worst = 0;
  // Keeps the largest single difference, so one bad band in one frame is enough to fail; an
  // average could hide it.
  for (std::size_t i = 0; i < reference.size(); ++i) worst = std::max(worst, std::fabs(mel.values[i] - reference[i]));
  EXPECT_LT(worst, 1e-4f);
}

TEST(EmbeddingPool, MaximumPoolingAndNormalising) {
  EmbeddingAccumulator acc;
  const float a[] = {1, -2}, b[] = {0, 3};
  acc.add(a);
  acc.add(b);
  ASSERT_TRUE(acc.pooled);
  // The maximum is taken element by element: max(1, 0) = 1 and max(-2, 3) = 3.
  EXPECT_EQ(*acc.pooled, (std::vector<float>{1, 3}));
  EXPECT_EQ(acc.windows, 2u);
  std::vector<float> v{3, 4};
  // The length of (3, 4) is 5, so the first element becomes 3 / 5 = 0.6.
  normalize_embedding(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  std::vector<float> zero{0, 0};
  // A zero vector has no direction and must come back unchanged; dividing by its length would give
  // NaN.
  normalize_embedding(zero);
  EXPECT_EQ(zero, (std::vector<float>{0, 0}));
}

TEST(EmbeddingPool, PoolSize) {
  // The rows follow half the processors, held between 1 and 8, and half of that again when small
  // is set, still at least 1: 12 gives 6, 64 gives 8, and 32 with small gives 4.
  const struct {
    std::size_t cpus;
    bool small;
    std::size_t size;
  } cases[] = {{16, false, 8}, {4, false, 2}, {2, false, 1}, {1, false, 1}, {0, false, 1}, {8, false, 4},
               {12, false, 6}, {32, false, 8}, {64, false, 8}, {32, true, 4}, {4, true, 1}, {2, true, 1}};
  for (const auto& c : cases) EXPECT_EQ(clap_pool_size(c.cpus, c.small), c.size) << c.cpus << " " << c.small;
  // A quarter rounded down and held between 1 and 4: 15 gives 3, while 0 and 3 both give 1.
  const std::pair<std::size_t, std::size_t> quarters[] = {{0, 1}, {3, 1}, {4, 1}, {8, 2}, {15, 3}, {16, 4}, {64, 4}};
  for (const auto& [cpus, size] : quarters) EXPECT_EQ(quarter_pool_size(cpus), size) << cpus;
}

}  // namespace
}  // namespace orvane::infra::models
