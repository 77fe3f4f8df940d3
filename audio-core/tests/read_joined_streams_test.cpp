// Streams longer than their headers say: frames appended after a count that
// was written once, a second take joined on, files chained or concatenated.
// Every part is decoded, and the probe, the reader and playback agree on the
// length wherever the file's bytes can tell it.
#include <gtest/gtest.h>

#include "audio_core/compressed_reader.h"
#include "audio_core/playback_decoder.h"
#include "audio_core/probe.h"
#include "support/audio_builders.h"
#include "support/stream_reads.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

Bytes fixture(const char* name) { return orvane::testing::read_text(kFixtures / name); }

std::uint64_t frames_played(const std::filesystem::path& path, const std::string& format) {
  auto source = open_playback_source(path, format);
  EXPECT_TRUE(source) << (source ? "" : source.error().display());
  if (!source) return 0;
  std::vector<float> buf(4096 * source->channels());
  std::uint64_t total = 0;
  for (;;) {
    auto n = read_playback_frames(*source, buf.data(), buf.size());
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    total += *n;
  }
  return total;
}

TEST(JoinedStreams, EveryPartIsDecodedWhateverTheFirstHeaderCounts) {
  const Bytes stereo = fixture("flac_16_44100_stereo.flac");  // 44100 frames
  const Bytes second_take = stereo.substr(flac_frames_offset(stereo));
  // 8,820 frames of noise, then 3 s of digital silence: a header cut to the
  // noise fits the bytes of its loud frames.
  const Bytes burst = fixture("flac_burst_then_silence.flac");
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t decoded;
  };
  const Case cases[] = {
      {"silence after what the header counts", with_streaminfo_total(burst, 8820), 8820 + 3 * 44100},
      {"a second take's frames appended", stereo + second_take, 2 * 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, "long.flac", c.bytes);
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    // The decoder reads to the stream's end; the first full decode puts the
    // catalogue's length right where the probe took the header's word.
    EXPECT_EQ(frames_read(path, *info), c.decoded);
    EXPECT_EQ(frames_played(path, "flac"), c.decoded);
  }
}

TEST(JoinedStreams, FilesMadeOfPartsAreAsLongAsAllTheirPartsDecode) {
  const Bytes stereo = fixture("flac_16_44100_stereo.flac");
  struct Case {
    const char* name;
    const char* file;
    Bytes bytes;
    std::string format;
    std::uint64_t parts;  // the parts' own lengths together
  };
  const Case cases[] = {
      // No count, and the end behind more padding than the end search reads.
      {"FLAC without a count, 300 KiB of zeros after it", "padded.flac",
       with_streaminfo_total(stereo, 0) + zeros(300 * 1024), "flac", 44100},
      // Two encoder runs: two serials, the second stream's granules its own.
      {"chained Ogg Vorbis", "chained.ogg",
       fixture("ogg_vorbis_44100_stereo.ogg") + fixture("ogg_vorbis_cover_art.ogg"), "ogg", 2 * 44100},
      // Each with its VBR header and LAME's delay and padding.
      {"MP3 files one after another", "joined.mp3",
       fixture("mp3_cbr_128_gapless.mp3") + fixture("mp3_vbr_v2_gapless.mp3"), "mp3", 2 * 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, c.file, c.bytes);
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->format_type, c.format);
    // Within the parts' own delay and padding (and a second MP3's header
    // frame, which decodes as silence): every part is there.
    EXPECT_NEAR(double(info->total_samples), double(c.parts), 4 * 1152.0);
    EXPECT_NEAR(info->duration, double(info->total_samples) / 44100.0, 1e-9);
    EXPECT_EQ(frames_read(path, *info), info->total_samples);
    auto reader = open_compressed_reader(path, *info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->playable_frames(), info->total_samples);
    EXPECT_EQ(frames_played(path, c.format), info->total_samples);
  }
}

}  // namespace
}  // namespace orvane::audio_core
