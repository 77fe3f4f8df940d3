// The streaming decoder and the range reader, on tiny files built here and on
// real files made by sox and ffmpeg.
#include "audio_core/pcm_decoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio_core/probe.h"
#include "read/file_source.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

// The directory object travels with the path that lies in it, so a test holds on to this for as
// long as it reads the file.
struct Parsed {
  orvane::testing::TempDir dir;
  std::filesystem::path path;
  AudioFileInfo info;
};

// Writes the bytes to a file and reads its header. A parse failure is recorded without stopping
// the test: the pointer returned is still not null, and info keeps its default values. The message
// after EXPECT_TRUE is evaluated only on failure, which is why error() may be called there.
std::unique_ptr<Parsed> parse(const Bytes& bytes) {
  auto p = std::make_unique<Parsed>();
  p->path = write_file(p->dir, "t", bytes);
  auto got = parse_audio_file(p->path);
  EXPECT_TRUE(got) << parse_error_display(got.error());
  if (got) p->info = *got;
  return p;
}

// Reads block after block until a read returns 0 or fails. block_floats must have room for at
// least one whole frame: a smaller block reads 0 frames at once and gives an empty result, which
// looks like an empty file.
std::vector<float> decode_all(const std::filesystem::path& path, const AudioFileInfo& info,
                              std::size_t block_floats) {
  auto decoder = open_pcm_decoder(path, info);
  EXPECT_TRUE(decoder);
  std::vector<float> all, block(block_floats);
  for (;;) {
    auto n = read_pcm_frames(*decoder, block);
    EXPECT_TRUE(n) << n.error().message;
    if (!n || *n == 0) break;
    // The count is in frames, the buffer in floats. A short last block leaves samples of the block
    // before it in its tail, so only n x channels floats are taken: 8 stereo frames through 6
    // floats arrive as 3, 3 and 2 frames, 16 floats in all.
    all.insert(all.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(*n * info.channels));
  }
  return all;
}

// 40 bytes of 16-bit stereo are 10 frames of 4 bytes, and 8 floats hold 4 frames, hence 4, 4, 2
// and then 0. The INFO list lies right behind the samples, so a decoder that ran on would fill the
// third block with it.
TEST(PcmStream, BlocksEndAtTheDeclaredLength) {
  auto p = parse(
      wav_file({fmt_chunk(1, 2, 8000, 16), data_chunk(zeros(40)), info_list({{"INAM", "tail"}})}));
  auto decoder = open_pcm_decoder(p->path, p->info);
  ASSERT_TRUE(decoder);
  std::vector<float> buffer(8);
  std::vector<std::uint64_t> counts;
  for (int i = 0; i < 4; ++i) counts.push_back(*read_pcm_frames(*decoder, buffer));
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{4, 4, 2, 0}));
  std::vector<float> tiny(1);
  // A new decoder, since the first one is at its end and would return 0 for a buffer of any size.
  auto fresh = open_pcm_decoder(p->path, p->info);
  EXPECT_EQ(*read_pcm_frames(*fresh, tiny), 0u) << "a buffer smaller than one frame";
}

TEST(PcmStream, SampleValues) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<float> want;
  };
  // Integers are divided by 2^(width - 1): an unsigned 0xFF is (255 - 128) / 128, and a 12-bit
  // 0x7FF0 is read as 16 bits, 32752 / 32768. The expected values are exact in a float, so they
  // are compared without a tolerance. The byte strings hold zeros, so their lengths are passed
  // explicitly.
  const Case cases[] = {
      {"8-bit wav is unsigned",
       wav_file({fmt_chunk(1, 1, 8000, 8), data_chunk(Bytes("\x80\x00\xFF", 3))}),
       {0.0f, -1.0f, 127.0f / 128.0f}},
      {"8-bit aiff is signed",
       aiff_file("AIFF", {comm_chunk(1, 3, 8, 8000), ssnd_chunk(Bytes("\x80\x00\x7F", 3))}),
       {-1.0f, 0.0f, 127.0f / 128.0f}},
      {"8-bit sowt is signed too",
       aiff_file("AIFC", {comm_chunk(1, 3, 8, 8000, "sowt"), ssnd_chunk(Bytes("\x80\x00\x7F", 3))}),
       {-1.0f, 0.0f, 127.0f / 128.0f}},
      {"24-bit extremes",
       wav_file({fmt_chunk(1, 1, 8000, 24), data_chunk(Bytes("\xFF\xFF\x7F\x00\x00\x80", 6))}),
       {8388607.0f / 8388608.0f, -1.0f}},
      {"24-bit big-endian",
       aiff_file("AIFF",
                 {comm_chunk(1, 1, 24, 8000), ssnd_chunk(Bytes("\x80\x00\x00\x40\x00\x00", 6))}),
       {-1.0f, 0.5f}},
      {"32-bit int",
       wav_file({fmt_chunk(1, 1, 8000, 32), data_chunk(le32(0x80000000u) + le32(0x40000000u))}),
       {-1.0f, 0.5f}},
      {"float is not clipped",
       wav_file({fmt_chunk(3, 1, 8000, 32), data_chunk(le32(0x3FC00000u))}),
       {1.5f}},
      {"double narrowed",
       wav_file({fmt_chunk(3, 1, 8000, 64), data_chunk(le64(0xBFE0000000000000ull))}),
       {-0.5f}},
      {"16-bit sowt",
       aiff_file("AIFC", {comm_chunk(1, 1, 16, 8000, "sowt"), ssnd_chunk(Bytes("\x00\x40", 2))}),
       {0.5f}},
      // Narrower samples sit left-justified in their container and are read
      // at its width, frame after frame at the block align.
      {"12-bit aiff, the extremes",
       aiff_file("AIFF", {comm_chunk(1, 3, 12, 8000), ssnd_chunk(Bytes("\x7F\xF0\x80\x00\x40\x00", 6))}),
       {32752.0f / 32768.0f, -1.0f, 0.5f}},
      {"20-bit stereo aiff, the extremes",
       aiff_file("AIFF", {comm_chunk(2, 2, 20, 8000),
                          ssnd_chunk(Bytes("\x40\x00\x00\xC0\x00\x00\x7F\xFF\xF0\x80\x00\x00", 12))}),
       {0.5f, -0.5f, 8388592.0f / 8388608.0f, -1.0f}},
      {"24-bit wav in 4 bytes",
       wav_file({fmt_chunk_aligned(1, 1, 8000, 24, 4),
                 data_chunk(le32(0x40000000u) + le32(0x80000000u))}),
       {0.5f, -1.0f}},
      {"12-bit aiff in 2 bytes",
       aiff_file("AIFF", {comm_chunk(1, 2, 12, 8000), ssnd_chunk(Bytes("\x40\x00\x80\x00", 4))}),
       {0.5f, -1.0f}},
      {"20-bit stereo aiff in 3 bytes",
       aiff_file("AIFF",
                 {comm_chunk(2, 1, 20, 8000), ssnd_chunk(Bytes("\x40\x00\x00\xC0\x00\x00", 6))}),
       {0.5f, -0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse(c.file);
    EXPECT_EQ(decode_all(p->path, p->info, 64), c.want);
    // The range reader follows the same rules.
    auto range = read_pcm_range(pcm_source_from_info(p->path, p->info), 0, 100);
    // 100 frames is more than any case holds, so the range is the whole file and the same list
    // applies.
    ASSERT_TRUE(range) << range.error();
    EXPECT_EQ(*range, c.want);
  }
}

// Cutting 5 of the 40 declared bytes leaves 35: 8 whole frames of 4 bytes and 3 bytes that make no
// frame. The data chunk has to stay last in the file, or the cut would hit something else.
TEST(PcmStream, ATruncatedFileDropsItsLastIncompleteFrame) {
  Bytes file = wav_file({fmt_chunk(1, 2, 8000, 16), "data" + le32(40) + zeros(40)});
  file.resize(file.size() - 5);
  auto p = parse(file);
  EXPECT_EQ(decode_all(p->path, p->info, 6).size(), 8u * 2u);
}

TEST(PcmStream, ShortSystemReadsKeepFramesAligned) {
  auto info = parse_audio_file(kFixtures / "wav_16_44100_stereo.wav");
  ASSERT_TRUE(info);
  // The reference must be decoded before the read size is limited.
  const auto whole = decode_all(kFixtures / "wav_16_44100_stereo.wav", *info, 4096);
  g_short_read_bytes_for_tests = 3;  // odd, smaller than one frame
  const auto pieces = decode_all(kFixtures / "wav_16_44100_stereo.wav", *info, 4096);
  auto range =
      read_pcm_range(pcm_source_from_info(kFixtures / "wav_16_44100_stereo.wav", *info), 1000, 10);
  // The limit is a global, so it is lifted before the checks: a failing ASSERT returns at once and
  // would leave it set for later tests.
  g_short_read_bytes_for_tests = 0;
  EXPECT_EQ(pieces, whole);
  ASSERT_TRUE(range);
  // Frame 1000 of a stereo file starts at float 2000, and 10 frames are 20 floats.
  EXPECT_EQ(*range, std::vector<float>(whole.begin() + 2000, whole.begin() + 2020));
}

// Bad formats are refused by the first read, not by opening. The info is filled in by hand and the
// file is bare zeros without a header, so the format comes from info alone.
TEST(PcmStream, Refusals) {
  AudioFileInfo info;
  info.format_type = "wav";
  info.encoding = "pcm";
  info.channels = 1;
  info.bit_depth = 48;
  info.total_samples = 10;
  orvane::testing::TempDir dir;
  const auto path = write_file(dir, "raw", zeros(100));
  std::vector<float> out(16);
  auto d = open_pcm_decoder(path, info);
  ASSERT_TRUE(d);
  auto n = read_pcm_frames(*d, out);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message, "48bit pcm");
  EXPECT_EQ(d->frames_read(), 0u);

  info.bit_depth = 4;
  auto d4 = open_pcm_decoder(path, info);
  EXPECT_EQ(read_pcm_frames(*d4, out).error().message, "ビット深度が不正です: 4");
  info.bit_depth = 16;
  // The depth is valid again by now, which leaves the channel count as the only reason to refuse.
  info.channels = 0;
  auto d0 = open_pcm_decoder(path, info);
  EXPECT_EQ(read_pcm_frames(*d0, out).error().message, "チャンネル数が0です");
  // The channel count is still 0, but that is an error of reading; opening fails here because the
  // file is gone.
  auto missing = open_pcm_decoder(dir / "gone", info);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, PcmDecodeErrorKind::Io);
}

// The range reader reports errors as plain strings, with wording of its own: 48-bit samples give a
// full sentence here and just "48bit pcm" in the stream.
TEST(PcmRange, ErrorsAndEdges) {
  orvane::testing::TempDir dir;
  PcmSource s;
  s.path = write_file(dir, "raw", zeros(100));
  s.encoding = "pcm";
  s.channels = 1;
  s.bit_depth = 48;
  EXPECT_EQ(read_pcm_range(s, 0, 1).error(),
            "デコードエラー: 未対応フォーマット: 48bit Pcm は未対応です");
  s.bit_depth = 4;
  EXPECT_EQ(read_pcm_range(s, 0, 1).error(),
            "bytes_per_frame が 0 です（bit_depth またはチャンネル数が不正）");
  s.bit_depth = 16;
  EXPECT_TRUE(read_pcm_range(s, 3, 0)->empty());
  // 100 bytes are 50 mono 16-bit frames, so 5 are left from frame 45. A short result is not an
  // error.
  EXPECT_EQ(read_pcm_range(s, 45, 10)->size(), 5u) << "fewer at the end of the file";
  // Both an error and an empty result pass; samples do not.
  auto far = read_pcm_range(s, ~0ull, 10);
  EXPECT_FALSE(far && !far->empty()) << "a saturated position never wraps to the start";
  s.path = dir / "gone";
  // rfind with position 0 tests for a prefix, leaving the rest of the message open.
  EXPECT_EQ(read_pcm_range(s, 0, 1).error().rfind("ファイルオープンエラー: ", 0), 0u);
}

// A range starts at start x block align: 12-bit stereo frames are 4 bytes,
// 24-bit samples padded to 32 bits 4 bytes each.
TEST(PcmRange, StartsAtTheFramesBlockAlign) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<float> want;  // frames 1 and 2
  };
  // Frame 0 is silent and the later frames are not, so a wrong start shows. With 12-bit stereo
  // counted as 3 packed bytes, frame 1 would be sought at byte 3 instead of 4, and the samples
  // would be put together from the wrong bytes.
  const Case cases[] = {
      {"12-bit stereo",
       aiff_file("AIFF", {comm_chunk(2, 3, 12, 8000),
                          ssnd_chunk(Bytes("\x00\x00\x00\x00\x40\x00\xC0\x00\x20\x00\xE0\x00", 12))}),
       {0.5f, -0.5f, 0.25f, -0.25f}},
      {"24-bit in 32",
       wav_file({fmt_chunk_aligned(1, 1, 8000, 24, 4),
                 data_chunk(le32(0) + le32(0x40000000u) + le32(0xC0000000u))}),
       {0.5f, -0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse(c.file);
    auto range = read_pcm_range(pcm_source_from_info(p->path, p->info), 1, 2);
    ASSERT_TRUE(range) << range.error();
    EXPECT_EQ(*range, c.want);
  }
}

TEST(PcmRange, StopsAtTheEndOfTheSampleData) {
  // 8 bytes are 4 frames; from frame 2 on, 2 remain of the 100 asked for.
  auto p = parse(wav_file(
      {fmt_chunk(1, 1, 8000, 16), data_chunk(zeros(8)), info_list({{"INAM", "not audio"}})}));
  auto range = read_pcm_range(pcm_source_from_info(p->path, p->info), 2, 100);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->size(), 2u) << "the INFO chunk after the samples is not played";
}

TEST(PcmFixtures, OneSignalInEveryContainerDecodesAlike) {
  // A block of 1000 floats is no multiple of 6, so six-channel audio fills at most 166 frames, 996
  // floats, and leaves the rest unused. A file that fails to parse gives an empty vector, which
  // the size checks then catch.
  auto decode = [](const char* name) {
    auto info = parse_audio_file(kFixtures / name);
    EXPECT_TRUE(info) << name;
    return info ? decode_all(kFixtures / name, *info, 1000) : std::vector<float>{};
  };
  const auto wav16 = decode("wav_16_44100_stereo.wav");
  ASSERT_EQ(wav16.size(), 44100u * 2u);
  // The 'sowt' file is the WAV's samples byte for byte; sox dithers each of
  // its own outputs, so those agree within a few steps.
  EXPECT_EQ(decode("aifc_sowt_16_44100_stereo.aifc"), wav16);
  // The step is one unit of the sample width, 1/32768 for 16 bits, and up to four of them are
  // allowed. Sizes are compared first because the loop indexes both vectors by the length of a.
  auto near = [](const std::vector<float>& a, const std::vector<float>& b, float step) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (std::abs(a[i] - b[i]) > 4 * step) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(decode("aiff_16_44100_stereo.aiff"), wav16, 1.0f / 32768));
  EXPECT_TRUE(
      near(decode("aiff_24_48000_mono.aiff"), decode("wav_24_48000_mono.wav"), 1.0f / 8388608));
  // Files that all decoded to silence would agree too, so the signal must have a real level.
  float peak = 0;
  for (float v : wav16) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.2f);
  EXPECT_LE(peak, 1.0f);
  const auto wav8 = decode("wav_8u_8000_mono.wav");
  EXPECT_EQ(wav8.size(), 8000u);
  const auto six = decode("wav_16_48000_6ch.wav");
  EXPECT_EQ(six.size(), 24000u * 6u);
  const auto f32 = decode("wav_32f_96000_stereo.wav");
  EXPECT_EQ(f32.size(), 48000u * 2u);
}

}  // namespace
}  // namespace orvane::audio_core

namespace orvane::audio_core {
namespace {

using namespace testing;

TEST(PcmStream, EveryWavTheParserTakesTheDecoderReads) {
  // Integer and float tags at every width a fmt chunk can state in whole
  // bytes and a few between: what is catalogued plays, or, for the widths the
  // decoder has no conversion for, is refused with the width named.
  for (std::uint16_t tag : {std::uint16_t{1}, std::uint16_t{3}}) {
    for (std::uint16_t bits : {8, 12, 16, 20, 24, 32, 40, 48, 56, 64}) {
      SCOPED_TRACE(std::to_string(tag) + "/" + std::to_string(bits));
      orvane::testing::TempDir dir;
      // Rounded up to whole bytes, 12 bits to 2 and 20 bits to 3, so the data is four mono frames
      // at each width.
      const std::size_t sample_bytes = (bits + 7u) / 8u;
      const auto path = write_file(dir, "t.wav", wav_file({fmt_chunk(tag, 1, 8000, bits), data_chunk(zeros(4 * sample_bytes))}));
      auto info = parse_audio_file(path);
      // The parser may turn a width down as long as the message names it; this test does not fix
      // which widths it takes.
      if (!info) {
        EXPECT_EQ(parse_error_display(info.error()), "未対応フォーマット: " + std::to_string(bits) + "bit は未対応です");
        continue;
      }
      auto decoder = open_pcm_decoder(path, *info);
      ASSERT_TRUE(decoder);
      std::vector<float> block(16);
      auto n = read_pcm_frames(*decoder, block);
      // Integers play up to 32 bits, the odd widths 12 and 20 included; floats only at 32 and 64.
      // For the others opening still succeeds and the first read fails.
      const bool plays = tag == 1 ? bits <= 32 : (bits == 32 || bits == 64);
      if (!plays) {
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error().message, std::to_string(bits) + "bit " + info->encoding);
        continue;
      }
      ASSERT_TRUE(n) << n.error().message;
      EXPECT_EQ(*n, 4u);
    }
  }
}

}  // namespace
}  // namespace orvane::audio_core
