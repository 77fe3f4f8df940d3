// The audio model through ONNX Runtime, with a tiny model of the real one's
// names and shapes (mean over frames, then a 64 x 512 matrix): the tensor
// passed in, the embedding read back, pooling over windows and the pool.
#include "infra_models/audio_embedder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "test_support/temp_dir.h"

// ONNX Runtime keeps a few process-wide allocations for the life of the
// process; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace orvane::infra::models {
namespace {

class AudioEmbedderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new orvane::testing::TempDir();
    const std::string command = std::string(ORVANE_SYSTEM_PYTHON) + " " + ORVANE_TINY_MODELS + " " +
                                (dir_->path() / "models" / "clap").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::filesystem::path model() { return dir_->path() / "models" / "clap" / kAudioModelFile; }

  // What the tiny model computes: the mean of each band over the frames, times W.
  static std::vector<float> expected(const LogMel& mel) {
    std::vector<float> w(64 * 512);
    std::ifstream in(dir_->path() / "models" / "clap" / "audio_weights.f32", std::ios::binary);
    in.read(reinterpret_cast<char*>(w.data()), static_cast<std::streamsize>(w.size() * 4));
    std::vector<double> mean(64, 0.0);
    for (std::size_t t = 0; t < mel.frames; ++t) {
      for (std::size_t m = 0; m < 64; ++m) mean[m] += mel.values[t * 64 + m];
    }
    std::vector<float> out(512, 0.0f);
    for (std::size_t j = 0; j < 512; ++j) {
      double sum = 0;
      for (std::size_t m = 0; m < 64; ++m) sum += mean[m] / static_cast<double>(mel.frames) * w[m * 512 + j];
      out[j] = static_cast<float>(sum);
    }
    return out;
  }

  static orvane::testing::TempDir* dir_;
};
orvane::testing::TempDir* AudioEmbedderTest::dir_ = nullptr;

std::vector<float> tone(double hz) {
  std::vector<float> x(kWindowSamples);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate));
  }
  return x;
}

TEST_F(AudioEmbedderTest, WindowEmbeddingOfTheTinyModel) {
  auto embedder = open_audio_embedder(model(), 2);
  ASSERT_TRUE(embedder) << embedder.error();
  const auto x = tone(440);
  const LogMel mel = (*embedder)->front_end().compute(x);
  auto got = (*embedder)->run_model(mel);
  ASSERT_TRUE(got) << got.error();
  const auto want = expected(mel);
  ASSERT_EQ(got->size(), 512u);
  for (std::size_t j = 0; j < 512; ++j) ASSERT_NEAR((*got)[j], want[j], 1e-3f * (1 + std::fabs(want[j]))) << j;
}

TEST_F(AudioEmbedderTest, WindowsPoolToTheirMaximum) {
  auto embedder = open_audio_embedder(model(), 1);
  ASSERT_TRUE(embedder);
  EmbeddingAccumulator acc;
  const auto low = tone(200), high = tone(5000);
  ASSERT_TRUE((*embedder)->embed_window(acc, low));
  ASSERT_TRUE((*embedder)->embed_window(acc, high));
  ASSERT_TRUE(acc.pooled);
  EXPECT_EQ(acc.windows, 2u);
  const auto a = expected((*embedder)->front_end().compute(low));
  const auto b = expected((*embedder)->front_end().compute(high));
  for (std::size_t j = 0; j < 512; ++j) ASSERT_NEAR((*acc.pooled)[j], std::max(a[j], b[j]), 1e-3f * (1 + std::fabs(a[j])));
}

TEST_F(AudioEmbedderTest, ModelLookupAndPool) {
  orvane::testing::TempDir empty;
  EXPECT_FALSE(clap_model_path(empty.path(), empty.path()));
  EXPECT_EQ(clap_model_path(empty.path(), dir_->path()), model()) << "the data folder is the second place";
  EXPECT_EQ(clap_model_path(dir_->path(), empty.path()), model());
  EXPECT_TRUE(load_audio_embedder_pool(std::nullopt, 4).empty());
  EXPECT_EQ(load_audio_embedder_pool(model(), 0).size(), 1u);
  EXPECT_EQ(load_audio_embedder_pool(model(), 3).size(), 3u);
  EXPECT_TRUE(load_audio_embedder_pool(empty.path() / "broken.onnx", 2).empty());
  auto broken = open_audio_embedder(empty.path() / "broken.onnx", 1);
  EXPECT_FALSE(broken);
}

}  // namespace
}  // namespace orvane::infra::models
