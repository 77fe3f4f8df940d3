// Whole-file decoding in blocks and the mono 48 kHz segments of the embedding step.
#include "scan/block_decode.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio_core/probe.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

// Gives the path as UTF-8 in a plain std::string; u8string has another character type from C++20
// on, hence the copy.
std::string path_text(const std::filesystem::path& p) {
  const auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

// A 16-bit PCM WAV whose every sample of frame i is value(i) / 32768.
template <typename Value>
std::filesystem::path write_wav(const std::filesystem::path& path, std::uint32_t rate,
                                std::uint16_t channels, std::uint64_t frames, Value value) {
  std::string data;
  data.reserve(frames * channels * 2);
  for (std::uint64_t i = 0; i < frames; ++i) {
    // The generator must stay within -32768 to 32767, or the stored sample differs from the
    // expected one.
    const auto v = static_cast<std::int16_t>(value(i));
    // All channels of a frame get the same value, so the mono signal should equal that value and
    // tests can compare with it directly.
    for (std::uint16_t c = 0; c < channels; ++c) {
      data.push_back(static_cast<char>(v & 0xff));
      data.push_back(static_cast<char>((v >> 8) & 0xff));
    }
  }
  // Appends the lowest bytes of v, low byte first, as WAV headers need.
  auto le = [](std::string& s, std::uint64_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) s.push_back(static_cast<char>((v >> (8 * b)) & 0xff));
  };
  std::string out = "RIFF";
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the data
  // header make 36, plus the samples.
  le(out, 36 + data.size(), 4);
  out += "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, channels, 2);
  le(out, rate, 4);
  // Bytes per second: 48000 Hz in stereo gives 48000 * 2 * 2 = 192000. The next field is the size
  // of one frame, here 4.
  le(out, static_cast<std::uint64_t>(rate) * channels * 2, 4);
  le(out, channels * 2u, 2);
  le(out, 16, 2);
  out += "data";
  le(out, data.size(), 4);
  out += data;
  orvane::testing::write_text(path, out);
  return path;
}

// Throws instead of asserting, because the ASSERT macros of GoogleTest only work in functions that
// return void.
SampleReader open_file(const std::filesystem::path& path) {
  auto info = audio_core::parse_audio_file(path);
  if (!info) throw std::runtime_error("parse failed: " + path_text(path));
  auto reader = open_sample_reader(path_text(path), *info);
  if (!reader) throw std::runtime_error("open failed: " + path_text(path));
  return std::move(*reader);
}

// Keeps a copy of each delivered segment, so that tests can examine them after the pass.
struct Collected {
  std::vector<std::vector<float>> segments;
  MonoSegmentOptions options(std::uint32_t stride) {
    // The callback holds this object's address, so the object must stay in place until decoding
    // ends.
    return {[this](std::span<const float> s) -> Result<void, std::string> {
              segments.emplace_back(s.begin(), s.end());
              return {};
            },
            stride};
  }
};

TEST(BlockDecode, StreamsEveryFixtureWithTheMatchingDecoder) {
  struct Case { const char* file; SampleDecoderKind kind; };
  const Case cases[] = {
      {"wav_16_44100_stereo.wav", SampleDecoderKind::Pcm},
      {"wav_16_48000_6ch.wav", SampleDecoderKind::Pcm},
      {"wav_32f_96000_stereo.wav", SampleDecoderKind::Pcm},
      {"aiff_24_48000_mono.aiff", SampleDecoderKind::Pcm},
      {"aifc_sowt_16_44100_stereo.aifc", SampleDecoderKind::Pcm},
      {"flac_16_44100_stereo.flac", SampleDecoderKind::Compressed},
      {"mp3_cbr_128_gapless.mp3", SampleDecoderKind::Compressed},
      {"m4a_aac_44100_stereo.m4a", SampleDecoderKind::Compressed},
      {"ogg_vorbis_44100_stereo.ogg", SampleDecoderKind::Compressed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto reader = open_file(kFixtures / c.file);
    EXPECT_EQ(reader.kind(), c.kind);
    // Taken now, because the reader is moved into the decoding call below.
    const auto info = reader.info();
    std::uint64_t samples = 0;
    std::size_t largest = 0;
    float peak = 0.0f;
    auto frames = decode_file_blocks(
        std::move(reader),
        [&](std::span<const float> block) {
          samples += block.size();
          largest = std::max(largest, block.size());
          for (float v : block) peak = std::max(peak, std::abs(v));
        },
        std::nullopt);
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, info.total_samples);
    // Blocks carry interleaved samples, so their sizes add up to frames times channels.
    EXPECT_EQ(samples, *frames * info.channels);
    // Equality shows two things: no block exceeds the limit, and at least one is full. A new
    // fixture must therefore hold at least one full block.
    EXPECT_EQ(largest, kDecodeBlockFrames * info.channels);
    EXPECT_GT(peak, 0.1f);  // the tone, not silence
    EXPECT_LE(peak, 1.0f);
  }
}

TEST(BlockDecode, RefusesWhatCannotBeDecoded) {
  orvane::testing::TempDir tmp;
  auto info = audio_core::parse_audio_file(kFixtures / "wav_16_44100_stereo.wav");
  ASSERT_TRUE(info);
  // Only the channel count differs from a valid description, so the refusal must come from it.
  auto no_channels = *info;
  no_channels.channels = 0;
  EXPECT_FALSE(open_sample_reader(path_text(kFixtures / "wav_16_44100_stereo.wav"), no_channels));
  EXPECT_FALSE(open_sample_reader("/tmp/\xff\xfe.wav", *info));  // not UTF-8
  EXPECT_FALSE(open_sample_reader(path_text(tmp / "gone.wav"), *info));
  auto flac = audio_core::parse_audio_file(kFixtures / "flac_16_44100_stereo.flac");
  ASSERT_TRUE(flac);
  // A missing file has to fail on opening for the compressed decoder too, not only for PCM.
  EXPECT_FALSE(open_sample_reader(path_text(tmp / "gone.flac"), *flac));
}

TEST(BlockDecode, CutsStereoFileIntoRepeatedTenSecondSegments) {
  orvane::testing::TempDir tmp;
  // 25 s at 48 kHz; the value changes every 10 ms so that misplaced runs show.
  auto value = [](std::uint64_t i) { return static_cast<int>((i / 480) % 1000) - 500; };
  const auto path = write_wav(tmp / "long.wav", 48000, 2, 25 * 48000, value);
  auto expect_segment = [&](const std::vector<float>& seg, std::uint64_t first_frame,
                            std::uint64_t frames) {
    ASSERT_EQ(seg.size(), kSegmentSamples);
    // Checks about 480 of the 480,000 samples. As 997 is no multiple of 480, the checks land at
    // shifting places within the 10 ms runs.
    for (std::size_t i = 0; i < kSegmentSamples; i += 997) {
      // The remainder models the repetition of a short segment. With 240,000 source frames, sample
      // 299,100 must equal source sample 59,100, which is file frame 1,019,100 in the last
      // segment.
      const std::uint64_t frame = first_frame + i % frames;
      ASSERT_FLOAT_EQ(seg[i], static_cast<float>(value(frame)) / 32768.0f) << "at " << i;
    }
  };
  {
    Collected got;
    auto frames = decode_file_blocks(open_file(path), nullptr, got.options(1));
    ASSERT_TRUE(frames);
    EXPECT_EQ(*frames, 25u * 48000);
    // 25 s are cut into 10 + 10 + 5 s.
    ASSERT_EQ(got.segments.size(), 3u);
    expect_segment(got.segments[0], 0, 480000);
    expect_segment(got.segments[1], 480000, 480000);
    // The last 5 s fill the first half and are repeated once in the second.
    expect_segment(got.segments[2], 960000, 240000);
  }
  {
    Collected got;
    // A stride of 2 delivers every second segment, and the short last one is still filled by
    // repetition.
    ASSERT_TRUE(decode_file_blocks(open_file(path), nullptr, got.options(2)));
    ASSERT_EQ(got.segments.size(), 2u);  // segments 0 and 2
    expect_segment(got.segments[0], 0, 480000);
    expect_segment(got.segments[1], 960000, 240000);
  }
  {
    Collected got;
    ASSERT_TRUE(decode_file_blocks(open_file(path), nullptr, got.options(0)));
    EXPECT_EQ(got.segments.size(), 3u);  // stride 0 counts as 1
  }
}

// A frame source of `frames` frames of constant `v`, failing after `fail_after`.
FrameReader scripted(std::uint32_t channels, std::uint64_t frames, float v,
                     std::uint64_t fail_after = UINT64_MAX) {
  // Shared, so copies of the reader continue from one position and the lambda can advance it
  // without being mutable.
  auto pos = std::make_shared<std::uint64_t>(0);
  return [=](float* out, std::size_t want) -> std::optional<std::size_t> {
    // Tested only at the start of a read, so a read that begins before the limit is served in
    // full. An empty optional means an error, while a count of 0 means the end.
    if (*pos >= fail_after) return std::nullopt;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(want, frames - *pos));
    // Frames are interleaved, so n frames fill n * channels floats.
    std::fill(out, out + n * channels, v);
    *pos += n;
    return n;
  };
}

TEST(BlockDecode, ShortSegmentsAtOtherRatesAreConvertedAndRepeated) {
  Collected got;
  // 132,300 frames at 44.1 kHz last 3 s and become 132300 * 48000 / 44100 = 144,000 samples.
  auto frames = decode_frame_blocks(scripted(1, 3 * 44100, 0.25f), 1, 44100, nullptr,
                                    got.options(1));
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, 3u * 44100);
  ASSERT_EQ(got.segments.size(), 1u);
  const auto& seg = got.segments[0];
  // 3 s become 144,000 samples at 48 kHz, copied three times; the last second stays silent.
  EXPECT_FLOAT_EQ(seg[0], 0.25f);
  // Three copies fill 432,000 of the 480,000 samples, and a fourth would not fit whole. This
  // checks the last copied sample, and the next line the first silent one.
  EXPECT_FLOAT_EQ(seg[3 * 144000 - 1], 0.25f);
  EXPECT_FLOAT_EQ(seg[3 * 144000], 0.0f);
  EXPECT_FLOAT_EQ(seg[kSegmentSamples - 1], 0.0f);
}

// Ten seconds come out as ten frames, as if the rate were 1. Only the number of segments is
// checked, not their content.
TEST(BlockDecode, RateZeroMakesTenFrameSegments) {
  Collected got;
  auto frames = decode_frame_blocks(scripted(2, 25, 0.5f), 2, 0, nullptr, got.options(1));
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, 25u);
  EXPECT_EQ(got.segments.size(), 3u);  // 10 + 10 + 5 frames
}

// A failing decoder is not reported as an error: the call succeeds with the frames read so far. An
// error from the segment sink, in the next test, is returned instead.
TEST(BlockDecode, DecoderErrorEndsThePassWithWhatWasRead) {
  Collected got;
  std::uint64_t blocks = 0;
  auto frames = decode_frame_blocks(scripted(2, 10 * 48000, 0.5f, 2 * kDecodeBlockFrames), 2,
                                    48000, [&](std::span<const float>) { ++blocks; },
                                    got.options(1));
  ASSERT_TRUE(frames);
  // The first two full reads begin below the limit and succeed; the third begins at it and fails.
  EXPECT_EQ(*frames, 2 * kDecodeBlockFrames);
  EXPECT_EQ(blocks, 2u);
  ASSERT_EQ(got.segments.size(), 1u);  // the partial segment is still delivered
  EXPECT_FLOAT_EQ(got.segments[0][0], 0.5f);
}

// The sink's error must reach the caller unchanged, with no further segment delivered after it.
TEST(BlockDecode, SegmentSinkErrorStopsAtOnce) {
  int calls = 0;
  MonoSegmentOptions mono{[&](std::span<const float>) -> Result<void, std::string> {
                            ++calls;
                            return unexpected(std::string("embedding failed"));
                          },
                          1};
  std::uint64_t blocks = 0;
  auto frames = decode_frame_blocks(scripted(1, 30 * 48000, 0.1f), 1, 48000,
                                    [&](std::span<const float>) { ++blocks; }, mono);
  ASSERT_FALSE(frames);
  EXPECT_EQ(frames.error(), "embedding failed");
  EXPECT_EQ(calls, 1);
  // The input holds three segments, so stopping at the first must leave part of it undecoded.
  EXPECT_LT(blocks, 30u * 48000 / kDecodeBlockFrames);
}

TEST(ResampleTo48k, LinearInterpolationAndLength) {
  // Empty input and a rate of 0 both give an empty result.
  EXPECT_TRUE(resample_to_48k({}, 44100).empty());
  const std::vector<float> one{1.0f};
  EXPECT_TRUE(resample_to_48k(one, 0).empty());
  const std::vector<float> ramp{0.0f, 1.0f, 2.0f, 3.0f};
  const auto up = resample_to_48k(ramp, 24000);  // twice as many samples
  ASSERT_EQ(up.size(), 8u);
  // Output i reads input position i * 24000 / 48000, so output 3 lies at 1.5, halfway between 1
  // and 2. Output 7 would lie at 3.5, past the last input, and takes the last value 3.
  const float want[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f};  // limited at the end
  for (std::size_t i = 0; i < up.size(); ++i) EXPECT_FLOAT_EQ(up[i], want[i]) << i;
  // The same 3 s length as in the short segment test, here checked on the converter alone.
  EXPECT_EQ(resample_to_48k(std::vector<float>(132300, 0.0f), 44100).size(), 144000u);
}

}  // namespace
}  // namespace orvane::infra::scan
