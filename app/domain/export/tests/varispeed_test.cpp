// The varispeed stage on its own: sectioned resampling gives the same samples
// however the sections are batched and however the input arrives, a stage
// dropped with a batch in flight leaves nothing running, and a short clip
// resamples each channel on its own and refuses channels that disagree.
#include "domain_export/varispeed.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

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
  if (!stage || !stage->section_mode_for_tests()) {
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
    ASSERT_TRUE(stage && stage->section_mode_for_tests());
    // Enough for a few batches, the last of them still resampling when the
    // stage goes, after one more move.
    for (std::size_t at = 0; at < 2 * 300000; at += 2 * 16384) {
      ASSERT_TRUE(stage->feed(std::span<const float>(in.data() + at, 2 * 16384), *writer));
    }
    EXPECT_GT(stage->written_frames(), 0u);
    Varispeed moved = std::move(*stage);
  }
}

// The f32 samples after the "data" chunk header of a written WAV.
std::vector<float> wav_samples(const std::string& bytes) {
  const auto at = bytes.find("data");
  if (at == std::string::npos) return {};
  std::vector<float> out((bytes.size() - at - 8) / sizeof(float));
  std::memcpy(out.data(), bytes.data() + at + 8, out.size() * sizeof(float));
  return out;
}

// A short clip in single mode; the written samples, or none after a failure.
std::vector<float> resample_short(const fs::path& path, const std::vector<float>& in,
                                  std::uint16_t channels) {
  const std::uint64_t frames = in.size() / channels;
  auto writer = write_wav_header(
      FileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)), 48000,
      channels, SampleType::F32, std::nullopt);
  if (!writer) return {};
  auto stage = Varispeed::create(4410000, 4800000, channels, frames);
  if (!stage || stage->section_mode_for_tests()) return {};
  const std::atomic<bool> cancel{false};
  if (!stage->feed(in, *writer) || !stage->finish(frames, *writer, cancel)) return {};
  if (!finalize_clip_file(*writer) || !finish_clip_writer(std::move(*writer))) return {};
  return wav_samples(read_bytes(path));
}

TEST(VarispeedSingle, EachChannelIsResampledOnItsOwn) {
  orvane::testing::TempDir tmp;
  constexpr std::uint16_t kChannels = 6;
  const std::size_t frames = 20000;
  std::vector<float> six(frames * kChannels);
  std::vector<std::vector<float>> mono(kChannels, std::vector<float>(frames));
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < kChannels; ++c) {
      const float v = 0.1f * static_cast<float>(c + 1) *
                      static_cast<float>(std::sin(0.01 * static_cast<double>((c + 1) * f)));
      six[f * kChannels + c] = v;
      mono[c][f] = v;
    }
  }
  const auto together = resample_short(tmp / "six.wav", six, kChannels);
  ASSERT_FALSE(together.empty());
  for (std::size_t c = 0; c < kChannels; ++c) {
    SCOPED_TRACE(c);
    const auto alone = resample_short(tmp / "mono.wav", mono[c], 1);
    ASSERT_EQ(alone.size() * kChannels, together.size());
    std::size_t differing = 0;
    for (std::size_t f = 0; f < alone.size(); ++f) differing += together[f * kChannels + c] != alone[f];
    EXPECT_EQ(differing, 0u);
  }
}

TEST(VarispeedSingle, ChannelOutputsAreInterleavedOnlyWhenTheyAgree) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> channels;
    std::optional<std::vector<float>> interleaved;  // none: refused
  };
  const Case cases[] = {
      {"two of one length", {{1, 2, 3}, {4, 5, 6}}, std::vector<float>{1, 4, 2, 5, 3, 6}},
      {"nothing produced yet", {{}, {}, {}}, std::vector<float>{}},
      {"one channel a frame short", {{1, 2, 3}, {4, 5}}, std::nullopt},
      {"one channel produced nothing", {{1}, {}, {3}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = interleave_channel_outputs(c.channels);
    if (c.interleaved) {
      ASSERT_TRUE(out) << out.error();
      EXPECT_EQ(*out, *c.interleaved);
    } else {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), "チャンネルごとのリサンプル結果の長さが揃いません");
    }
  }
}

}  // namespace
}  // namespace orvane::domain::export_files
