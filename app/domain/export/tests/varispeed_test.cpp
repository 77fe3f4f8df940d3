// The varispeed stage on its own: sectioned resampling gives the same samples
// however the sections are batched and however the input arrives, and a stage
// dropped with a batch in flight leaves nothing running.
#include "domain_export/varispeed.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Two different tones, so a channel swap or a frame slip shows.
std::vector<float> stereo_input(std::size_t frames) {
  std::vector<float> v(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    v[2 * f] = 0.5f * static_cast<float>(std::sin(0.031 * static_cast<double>(f)));
    v[2 * f + 1] = 0.4f * static_cast<float>(std::sin(0.017 * static_cast<double>(f)));
  }
  return v;
}

struct StageRun {
  std::uint32_t r_in, r_out;
  std::size_t sections_per_batch;  // 0: the pool's concurrency
  std::size_t block_frames;
};

// The file's bytes, or "" after a failure (reported).
std::string resample_to_file(const fs::path& path, const std::vector<float>& in, const StageRun& run) {
  const std::uint64_t frames = in.size() / 2;
  auto writer = write_wav_header(
      FileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), 48000, 2,
      SampleType::F32, std::nullopt);
  if (!writer) {
    ADD_FAILURE() << writer.error().display();
    return {};
  }
  auto stage = Varispeed::create(run.r_in, run.r_out, 2, frames, run.sections_per_batch);
  if (!stage || !stage->section_mode()) {
    ADD_FAILURE() << "no sectioned stage";
    return {};
  }
  for (std::size_t at = 0; at < in.size(); at += run.block_frames * 2) {
    const std::size_t n = std::min(run.block_frames * 2, in.size() - at);
    if (auto fed = stage->feed(std::span<const float>(in.data() + at, n), *writer); !fed) {
      ADD_FAILURE() << fed.error();
      return {};
    }
  }
  const std::atomic<bool> cancel{false};
  if (auto done = stage->finish(frames, *writer, cancel); !done) {
    ADD_FAILURE() << done.error().message;
    return {};
  }
  EXPECT_EQ(stage->written_frames(), stage->expected_frames());
  EXPECT_TRUE(finalize_clip_file(*writer));
  EXPECT_TRUE(finish_clip_writer(std::move(*writer)));
  return read_bytes(path);
}

TEST(VarispeedSections, SectionsGiveTheSameSamplesHoweverTheyAreBatched) {
  orvane::testing::TempDir tmp;
  const std::size_t frames = 1'000'003;  // many sections, a short last one
  const auto in = stereo_input(frames);
  struct Case {
    const char* name;
    std::uint32_t r_in, r_out;
    std::uint64_t out_frames;
  };
  const Case cases[] = {
      {"speed 2", 9600000, 4800000, 500002},  // 500001.5 rounds up
      {"speed 0.5", 2400000, 4800000, 2000006},
      {"48 to 44.1 kHz", 4800000, 4410000, 918753},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One section per batch, so many batches are in flight one after another,
    // against the pool's batch size, and input in odd blocks.
    const std::string one =
        resample_to_file(tmp / "one.wav", in, StageRun{c.r_in, c.r_out, 1, 16384});
    const std::string three =
        resample_to_file(tmp / "three.wav", in, StageRun{c.r_in, c.r_out, 3, 1000});
    const std::string pool =
        resample_to_file(tmp / "pool.wav", in, StageRun{c.r_in, c.r_out, 0, 65536 + 7});
    ASSERT_EQ(one.size(), 44 + 8 * c.out_frames);
    EXPECT_TRUE(one == three) << "batches of 3 differ";
    EXPECT_TRUE(one == pool) << "the pool's batches differ";
  }
}

TEST(VarispeedSections, DroppingAStageWithABatchInFlightIsSafe) {
  orvane::testing::TempDir tmp;
  const auto in = stereo_input(600000);
  for (int round = 0; round < 3; ++round) {
    auto writer = write_wav_header(
        FileHandle(::open((tmp / "drop.wav").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
        48000, 2, SampleType::I16, std::nullopt);
    ASSERT_TRUE(writer);
    auto stage = Varispeed::create(2400000, 4800000, 2, 600000, 1);
    ASSERT_TRUE(stage && stage->section_mode());
    // Enough for a few batches, the last of them still resampling when the
    // stage goes, after one more move.
    for (std::size_t at = 0; at < 2 * 300000; at += 2 * 16384) {
      ASSERT_TRUE(stage->feed(std::span<const float>(in.data() + at, 2 * 16384), *writer));
    }
    EXPECT_GT(stage->written_frames(), 0u);
    Varispeed moved = std::move(*stage);
  }
}

}  // namespace
}  // namespace orvane::domain::export_files
