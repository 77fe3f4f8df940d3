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

// What an encoder asked for a title writes around its stream: an ID3v2 tag
// before it, an ID3v1 tag after it.
Bytes titled(const Bytes& mp3, std::string_view title) {
  return id3_tag({id3_text("TIT2", Bytes(title))}) + mp3 + "TAG" + Bytes(title) +
         zeros(125 - title.size());
}

// An ID3v2.4 tag with its footer flag set and its footer after the frames.
Bytes id3v24_with_footer(std::string_view title) {
  Bytes tag = id3_tag({id3_text("TIT2", Bytes(title), 4)}, 4);
  tag[5] = '\x10';
  return tag + "3DI" + tag.substr(3, 7);
}

TEST(JoinedStreams, FilesMadeOfPartsAreAsLongAsAllTheirPartsDecode) {
  const Bytes stereo = fixture("flac_16_44100_stereo.flac");
  const Bytes cbr = fixture("mp3_cbr_128_gapless.mp3");
  const Bytes vbr = fixture("mp3_vbr_v2_gapless.mp3");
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
       fixture("ogg_vorbis_44100_stereo.ogg") + fixture("ogg_vorbis_cover_art.ogg"), "ogg",
       2 * 44100},
      // Each with its VBR header and LAME's delay and padding.
      {"MP3 files one after another", "joined.mp3", cbr + vbr, "mp3", 2 * 44100},
      // Where the first file's VBR header says its stream ends, its tags and
      // the next file's stand before the next frame.
      {"MP3 files each with its ID3v2 and ID3v1 tags", "titled.mp3",
       titled(cbr, "Take A") + titled(vbr, "Take B"), "mp3", 2 * 44100},
      {"MP3 files with an APE and an ID3v1 tag between them", "ape.mp3",
       cbr + ape_tag({{"Title", "Take A"}, {"Artist", "Foley"}}) + "TAG" + zeros(125) + vbr, "mp3",
       2 * 44100},
      {"MP3 files, the second behind an ID3v2.4 tag with a footer", "footer.mp3",
       cbr + id3v24_with_footer("Take B") + vbr, "mp3", 2 * 44100},
      // No VBR header says where the first ends: the frames are counted
      // across the tag.
      {"MP3 files without VBR headers, an ID3v1 tag between them", "plain.mp3",
       fixture("mp3_cbr_128_plain.mp3") + "TAG" + zeros(125) + fixture("mp3_cbr_128_plain.mp3"),
       "mp3", 2 * 44100},
      {"three MP3 files with tags", "three.mp3",
       titled(cbr, "Take A") + titled(vbr, "Take B") + titled(cbr, "Take C"), "mp3", 3 * 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir dir;
    const auto path = write_file(dir, c.file, c.bytes);
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->format_type, c.format);
    // Within the parts' own delay and padding (and a later MP3's header
    // frame, which decodes as silence): every part is there.
    const double slack = std::max(4 * 1152.0, 2 * 1152.0 * double(c.parts) / 44100);
    EXPECT_NEAR(double(info->total_samples), double(c.parts), slack);
    EXPECT_NEAR(info->duration, double(info->total_samples) / 44100.0, 1e-9);
    EXPECT_EQ(frames_read(path, *info), info->total_samples);
    auto reader = open_compressed_reader(path, *info);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->playable_frames_for_tests(), info->total_samples);
    EXPECT_EQ(frames_played(path, c.format), info->total_samples);
  }
}

}  // namespace
}  // namespace orvane::audio_core
