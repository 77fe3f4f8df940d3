// FLAC streams whose own description is missing or wrong: the probe and the
// reader agree on what the decoder really gets.
#include <gtest/gtest.h>

#include "audio_core/compressed_reader.h"
#include "audio_core/probe.h"
#include "audio_core/probe_pool.h"
#include "read/file_source.h"
#include "support/audio_builders.h"
#include "support/stream_reads.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;
// Small files kept with the sources: shapes the fixture script does not make.
const std::filesystem::path kKeptFixtures = std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/audio";

Bytes fixture(const char* name) { return orvane::testing::read_text(kFixtures / name); }

// The offset of the FLAC frame numbered `number` (below 128): its sync code
// and the blocking, rate and channel bytes of the first frame, then the number.
std::size_t flac_frame_offset(const Bytes& flac, std::size_t first, unsigned number) {
  const Bytes head = flac.substr(first, 4) + char(number);
  const std::size_t at = flac.find(head, first);
  return at == Bytes::npos ? flac.size() : at;
}

TEST(FlacStreams, FramesWithoutTheMarkerAreWhatTheDecoderHears) {
  // From FLAC's second frame the bytes FF F8 read as an ADTS header whose
  // length fits the file: 64 kHz and a made-up channel count from the
  // header's bits; from its first frame, as one whose frame leads nowhere.
  const Bytes flac = fixture("flac_24_48000_mono.flac");  // 48000 frames, blocks of 4096
  const std::size_t first = flac_frames_offset(flac);
  ASSERT_EQ(std::uint8_t(flac[first]), 0xFF);
  ASSERT_EQ(std::uint8_t(flac[first + 1]), 0xF8);
  const std::size_t second = flac_frame_offset(flac, first, 1);
  ASSERT_LT(second, flac.size());
  struct Case {
    const char* name;
    std::size_t from;
    std::uint64_t frames;
  };
  const Case cases[] = {{"from the second frame", second, 48000 - 4096}, {"from the first frame", first, 48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, "bare.aac", flac.substr(c.from));
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->sample_rate, 48000u);
    EXPECT_EQ(info->channels, 1u);
    EXPECT_FALSE(info->gapless) << "no AAC priming to record";
    // Everything the decoder finds comes out: nothing is trimmed as priming.
    EXPECT_EQ(frames_read(path, *info), c.frames);
  }
}

TEST(FlacStreams, RealAdtsKeepsItsPriming) {
  const auto path = kFixtures / "aac_adts_44100_stereo.aac";
  auto info = parse_audio_file(path);
  ASSERT_TRUE(info) << parse_error_display(info.error());
  EXPECT_EQ(info->format_type, "aac");
  EXPECT_EQ(info->total_samples, 46080u - 2048u);
  EXPECT_EQ(frames_read(path, *info), 46080u - 2048u);
}

}  // namespace
}  // namespace orvane::audio_core

namespace orvane::audio_core {
namespace {

TEST(FlacStreams, AStreamLongerThanItsHeaderSaysIsReadToItsEnd) {
  const Bytes flac = fixture("flac_16_44100_stereo.flac");  // 44100 frames
  struct Case {
    const char* name;
    std::uint64_t header;
    std::uint64_t found;
    std::size_t trailing_zeros = 0;  // after the last frame, as a padded copy has
  };
  const Case cases[] = {
      {"a third of it", 14700, 44100},
      {"nothing said", 0, 44100},
      {"the real count", 44100, 44100},
      {"more than there is", 50000, 50000},  // what the header says stays the length
      // The last frames lie further from the end than two of the largest.
      {"a third of it, then 100 KB of zeros", 14700, 44100, 100000},
      {"nothing said, then 40 KB of zeros", 0, 44100, 40000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, "patched.flac",
                                 with_streaminfo_total(flac, c.header) + Bytes(c.trailing_zeros, '\0'));
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->total_samples, c.found);
    EXPECT_NEAR(info->duration, double(c.found) / 44100.0, 1e-9);
    EXPECT_EQ(frames_read(path, *info), 44100u);
    auto reader = open_compressed_reader(path, *info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->playable_frames_for_tests(), c.found);
  }
  // 24-bit mono at 48 kHz, its header cut to a third likewise.
  orvane::testing::TempDir dir;
  const auto mono = write_file(dir, "mono.flac", with_streaminfo_total(fixture("flac_24_48000_mono.flac"), 16000));
  auto info = parse_audio_file(mono);
  ASSERT_TRUE(info) << parse_error_display(info.error());
  EXPECT_EQ(info->total_samples, 48000u);
  EXPECT_EQ(frames_read(mono, *info), 48000u);
}

}  // namespace
}  // namespace orvane::audio_core

namespace orvane::audio_core {
namespace {

TEST(FlacStreams, AHeaderThatFitsItsFileIsTakenWithoutReadingTheStreamsEnd) {
  const Bytes stereo = fixture("flac_16_44100_stereo.flac");
  const Bytes tag = id3_tag({id3_text("TIT2", "Rain")}, 3, 512);
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t frames_at;  // where the audio frames begin
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"as the encoder wrote it", stereo, flac_frames_offset(stereo), 44100},
      {"24-bit mono", fixture("flac_24_48000_mono.flac"), flac_frames_offset(fixture("flac_24_48000_mono.flac")), 48000},
      {"behind an ID3 tag", tag + stereo, tag.size() + flac_frames_offset(stereo), 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.frames_at, 4096u) << "the metadata blocks pass the kept head";
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, "fits.flac", c.bytes);
    g_bytes_read_for_tests = 0;
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->total_samples, c.frames);
    // Of the audio, only as far as the second frame's header, which the
    // largest frame STREAMINFO records bounds: never to the stream's end.
    const std::size_t marker = c.bytes.find("fLaC");
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(c.bytes[marker + 8 + at]); };
    const std::size_t largest = (std::size_t{byte(7)} << 16) | (std::size_t{byte(8)} << 8) | byte(9);
    ASSERT_GT(largest, 0u);
    EXPECT_LE(g_bytes_read_for_tests, c.frames_at + largest + 16) << "only the first frame of the audio is read";
    EXPECT_LT(largest + 16, c.bytes.size() - c.frames_at);
  }
}

TEST(FlacStreams, StreamsOnlyTheDecoderCanMeasureAreAsLongAsTheyDecode) {
  struct Case {
    const char* name;
    const char* file;
    const char* format;
    std::uint64_t frames;
  };
  const Case cases[] = {
      // FFmpeg's FLAC from its first frame on: the bytes read as ADTS that
      // leads nowhere, and the library cannot tell the length.
      {"FLAC frames without the marker", "flac_frames_without_marker.flac", "flac", 11025},
      // One whole frame, which our own reader counts as it decodes.
      {"a single ADTS frame", "adts_one_frame.aac", "aac", 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = kKeptFixtures / c.file;
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->format_type, c.format);
    EXPECT_EQ(info->total_samples, c.frames);
    EXPECT_GT(info->duration, 0.0);
    EXPECT_EQ(frames_read(path, *info), c.frames);
    auto reader = open_compressed_reader(path, *info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->playable_frames_for_tests(), c.frames);
    // The scan probes on the pool, whose workers leave the decoder to the caller.
    ProbePool pool(2);
    const std::filesystem::path paths[] = {path};
    auto pooled = pool.parse(paths);
    ASSERT_TRUE(pooled[0]->info);
    EXPECT_EQ(pooled[0]->info->total_samples, c.frames);
  }
}

// The first `count` ADTS frames of `adts`.
Bytes first_adts_frames(const Bytes& adts, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < count && pos + 7 <= adts.size(); ++i) {
    const auto b = [&](std::size_t k) { return std::size_t(std::uint8_t(adts[pos + k])); };
    pos += ((b(3) & 0x03) << 11) | (b(4) << 3) | (b(5) >> 5);
  }
  return adts.substr(0, pos);
}

TEST(FlacStreams, AdtsHandsOutTheFramesItsLengthSays) {
  const Bytes adts = fixture("aac_adts_1s_mono.aac");
  struct Case {
    const char* name;
    std::size_t adts_frames;
    std::optional<std::uint64_t> frames;  // when known beforehand
  };
  // The usual priming is dropped whatever the length, as the reader drops it.
  const Case cases[] = {
      {"three frames", 3, 1024},
      {"four frames", 4, 2048},
      {"five frames", 5, 3072},
      {"ten frames", 10, 10 * 1024 - 2048},
      {"one second", 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, "cut.aac", first_adts_frames(adts, c.adts_frames));
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    if (c.frames) {
      EXPECT_EQ(info->total_samples, *c.frames);
    }
    auto reader = open_compressed_reader(path, *info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->playable_frames_for_tests(), info->total_samples);
    EXPECT_EQ(frames_read(path, *info), info->total_samples);
  }
}

// Two frames are not all priming: the second is left, as the one frame of a
// one-frame stream is, here and on the probe pool alike.
TEST(FlacStreams, AdtsOfTwoFramesKeepsItsLastFrame) {
  orvane::testing::TempDir dir;
  const auto path = write_file(dir, "two.aac", first_adts_frames(fixture("aac_adts_1s_mono.aac"), 2));
  auto info = parse_audio_file(path);
  ASSERT_TRUE(info) << parse_error_display(info.error());
  EXPECT_EQ(info->total_samples, 1024u);
  ProbePool pool(2);
  const std::filesystem::path paths[] = {path};
  auto pooled = pool.parse(paths);
  ASSERT_TRUE(pooled[0]->info);
  EXPECT_EQ(pooled[0]->info->total_samples, 1024u);
}

}  // namespace
}  // namespace orvane::audio_core
