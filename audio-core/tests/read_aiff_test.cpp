// AIFF and AIFC chunk walks on tiny files built here.
#include <gtest/gtest.h>

#include "audio_core/probe.h"
#include "read/bytes.h"
#include "read/container_readers.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

// Every image is written as t.aif, AIFC ones too, so a result of "aifc" comes from the bytes and
// not from the file name.
Result<AudioFileInfo, AudioParseError> parse(const Bytes& bytes) {
  orvane::testing::TempDir dir;
  return parse_audio_file(write_file(dir, "t.aif", bytes));
}

// An 80-bit extended float is a 16-bit sign and exponent, biased by 0x3FFF, then a 64-bit mantissa
// whose top bit is the integer part.
TEST(AiffReader, ExtendedSampleRate) {
  const Bytes rate_22050_5 = be16(0x400D) + be64(0xAC44800000000000ull);  // 22050.5
  const Bytes below_one = be16(0x3FFE) + be64(0x8000000000000000ull);
  const Bytes huge = be16(0x4020) + be64(0x8000000000000000ull);  // 2^33
  EXPECT_EQ(aiff_sample_rate(bytes::as_bytes(ext80(44100))), 44100u);
  // The bytes are spelled out by hand, so this check does not lean on ext80. Exponent 0x400E less
  // 0x3FFF is 15, which leaves the mantissa shifted right by 63 - 15 = 48 bits: 0xAC44, or 44100.
  EXPECT_EQ(aiff_sample_rate(bytes::as_bytes(be16(0x400E) + be64(0xAC44000000000000ull))), 44100u);
  EXPECT_EQ(aiff_sample_rate(bytes::as_bytes(rate_22050_5)), 22050u);
  // Exponent 0x3FFE means 2^-1, so the value is 0.5 and has no whole part.
  EXPECT_EQ(aiff_sample_rate(bytes::as_bytes(below_one)), 0u);
  // 2^33 does not fit in 32 bits. It gives 0 as well, the rate that the probe refuses in the "rate
  // below 1 Hz" case further down.
  EXPECT_EQ(aiff_sample_rate(bytes::as_bytes(huge)), 0u);
}

TEST(AiffReader, CompressionTypes) {
  auto sowt = parse(aiff_file("AIFC", {comm_chunk(2, 1, 16, 44100, "sowt"), ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(sowt) << parse_error_display(sowt.error());
  EXPECT_EQ(sowt->format_type, "aifc");
  EXPECT_EQ(sowt->encoding, "pcm");
  // sowt is plain PCM with its bytes swapped; AIFF data is otherwise big-endian, as the fl32 file
  // below shows.
  EXPECT_TRUE(sowt->little_endian);
  EXPECT_FALSE(sowt->channel_mask);

  auto fl32 = parse(aiff_file("AIFC", {comm_chunk(1, 1, 32, 48000, "fl32"), ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(fl32);
  EXPECT_EQ(fl32->encoding, "float");
  EXPECT_FALSE(fl32->little_endian);

  auto aiff18 = parse(aiff_file("AIFF", {comm_chunk(1, 1, 16, 8000), ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(aiff18) << "an 18-byte COMM is enough for AIFF";
  // The length follows from the sound data: 8 bytes at 2 bytes a frame make 4 frames, whatever the
  // frame count of 1 given to comm_chunk.
  EXPECT_EQ(aiff18->total_samples, 4u);

  struct Case {
    const char* name;
    Bytes bytes;
    // The whole text is compared, so the prefix pins the kind of error and the rest pins its
    // detail.
    std::string display;
  };
  // Each file departs from a readable one in a single respect. The COMM without a type is the one
  // that passes as AIFF above; only the AIFC form type makes it too small.
  const Case cases[] = {
      {"fl32 of 24 bits",
       aiff_file("AIFC", {comm_chunk(1, 1, 24, 8000, "fl32"), ssnd_chunk(zeros(8))}),
       "未対応フォーマット: 24bit は未対応です"},
      {"ulaw", aiff_file("AIFC", {comm_chunk(1, 1, 16, 8000, "ulaw"), ssnd_chunk(zeros(8))}),
       "未対応フォーマット: AIFC圧縮タイプ 'ulaw' は未対応です"},
      {"alaw", aiff_file("AIFC", {comm_chunk(1, 1, 16, 8000, "alaw"), ssnd_chunk(zeros(8))}),
       "未対応フォーマット: AIFC圧縮タイプ 'alaw' は未対応です"},
      {"ima4", aiff_file("AIFC", {comm_chunk(2, 1, 16, 8000, "ima4"), ssnd_chunk(zeros(8))}),
       "未対応フォーマット: AIFC圧縮タイプ 'ima4' は未対応です"},
      {"4-bit pcm", aiff_file("AIFF", {comm_chunk(1, 1, 4, 8000), ssnd_chunk(zeros(8))}),
       "未対応フォーマット: 4bit は未対応です"},
      {"AIFC COMM without type",
       aiff_file("AIFC", {comm_chunk(1, 1, 16, 8000), ssnd_chunk(zeros(8))}),
       "無効なヘッダー: COMMチャンクが小さすぎます"},
      {"64-bit pcm", aiff_file("AIFF", {comm_chunk(1, 1, 64, 8000), ssnd_chunk(zeros(8))}),
       "未対応フォーマット: 64bit は未対応です"},
      {"no SSND", aiff_file("AIFF", {comm_chunk(1, 1, 16, 8000)}),
       "必要なチャンクがありません: SSND"},
      {"no COMM", aiff_file("AIFF", {ssnd_chunk(zeros(8))}), "必要なチャンクがありません: COMM"},
      {"rate below 1 Hz", aiff_file("AIFF", {comm_chunk(1, 1, 16, 0), ssnd_chunk(zeros(8))}),
       "無効なヘッダー: サンプルレートが0です"},
      {"zero channels", aiff_file("AIFF", {comm_chunk(0, 1, 16, 8000), ssnd_chunk(zeros(8))}),
       "無効なヘッダー: チャンネル数が0です"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse(c.bytes);
    // error() is read next, so a file that parses has to end the test here.
    ASSERT_FALSE(got);
    EXPECT_EQ(parse_error_display(got.error()), c.display);
  }
}

// Sample points narrower than whole bytes take the bytes they need.
TEST(AiffReader, FrameSizeOfNarrowSamples) {
  struct Case {
    const char* name;
    std::uint16_t channels, bits;
    std::uint32_t block_align;
    std::uint64_t frames;
  };
  // Each sample point is rounded up to whole bytes before the channels are multiplied in. 12-bit
  // stereo takes 2 * 2 = 4 bytes, where rounding the whole 24-bit frame would give 3. The 24 data
  // bytes then hold 24 / 4 = 6 frames, and they divide evenly in the other cases too.
  const Case cases[] = {
      {"12-bit stereo", 2, 12, 4, 6},
      {"20-bit stereo", 2, 20, 6, 4},
      {"20-bit mono", 1, 20, 3, 8},
      {"24-bit mono", 1, 24, 3, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got =
        parse(aiff_file("AIFF", {comm_chunk(c.channels, 1, c.bits, 8000), ssnd_chunk(zeros(24))}));
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_EQ(got->block_align, c.block_align);
    EXPECT_EQ(got->total_samples, c.frames);
  }
}

TEST(AiffReader, SsndOffsetAndSustainLoop) {
  const Bytes comm = comm_chunk(1, 1, 16, 8000);
  auto offset = parse(aiff_file("AIFF", {comm, ssnd_chunk(zeros(8), 4)}));
  ASSERT_TRUE(offset);
  // 12 bytes of FORM header, the COMM chunk, then 20: the 8-byte chunk header, the 8 bytes of
  // offset and block size fields, and the 4 bytes that the offset skips. Those 4 are not counted
  // as audio, so 4 frames remain.
  EXPECT_EQ(offset->data_offset, 12u + comm.size() + 20u);
  EXPECT_EQ(offset->total_samples, 4u);

  const Bytes marks = iff_chunk("MARK", mark_payload({{1, 1000}, {2, 5000}}));
  // INST names its loop ends by marker id, and here it precedes MARK, so the ids can't be resolved
  // while INST is being read.
  auto loop = parse(aiff_file("AIFF", {comm, inst_chunk(1, 1, 2), marks, ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->loop_start, 1000u);
  EXPECT_EQ(loop->loop_end, 5000u);

  // No marker has id 3. The loop is dropped, but the file still reads.
  auto missing = parse(aiff_file("AIFF", {comm, inst_chunk(1, 1, 3), marks, ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->loop_start);
  // Play mode 0 means no loop, even though both markers exist.
  auto off = parse(aiff_file("AIFF", {comm, inst_chunk(0, 1, 2), marks, ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->loop_start);
}

TEST(AiffReader, TextChunksAndId3) {
  const Bytes comm = comm_chunk(1, 1, 16, 8000);
  auto plain = parse(aiff_file("AIFF", {comm, iff_chunk("NAME", "Rain"), ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(plain && plain->metadata);
  EXPECT_EQ(plain->metadata->title, "Rain");
  // The leading 4 equals the number of characters after it, so it is a Pascal length byte and not
  // part of the title. Of two ANNO chunks the first is kept.
  auto pascal = parse(aiff_file(
      "AIFF", {comm, iff_chunk("NAME", "\x04Rain"), iff_chunk("AUTH", "Me"),
               iff_chunk("ANNO", "first"), iff_chunk("ANNO", "second"), ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(pascal && pascal->metadata);
  EXPECT_EQ(pascal->metadata->title, "Rain");
  EXPECT_EQ(pascal->metadata->artist, "Me");
  EXPECT_EQ(pascal->metadata->comment, "first");

  // Plain text whose first letter would make a plausible length byte, NULs
  // and a pad byte after it.
  const std::string footsteps =
      "Footsteps on gravel, slow walk, close perspective, recorded with a pair of "
      "omnidirectional microphones";
  // "F" is 70 as a byte, and the text is 102 characters long, so a length of 70 would fit inside
  // the chunk and cut the title short. The explicit 8 keeps the NULs in the ANNO literal.
  auto plain_long =
      parse(aiff_file("AIFF", {comm, iff_chunk("NAME", footsteps + Bytes(2, '\0')),
                               iff_chunk("ANNO", Bytes("take 3\0\0", 8)), ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(plain_long && plain_long->metadata);
  EXPECT_EQ(plain_long->metadata->title, footsteps);
  EXPECT_EQ(plain_long->metadata->comment, "take 3");

  const Bytes id3 = iff_chunk("ID3 ", id3_tag({id3_text("TIT2", "Tagged")}));
  // The ID3 title wins although NAME comes first in the file; AUTH still supplies the artist that
  // the tag lacks.
  auto tagged = parse(aiff_file("AIFF", {comm, iff_chunk("NAME", "Named"),
                                         iff_chunk("AUTH", "Author"), id3, ssnd_chunk(zeros(8))}));
  ASSERT_TRUE(tagged && tagged->metadata);
  EXPECT_EQ(tagged->metadata->title, "Tagged");
  EXPECT_EQ(tagged->metadata->artist, "Author");
}

}  // namespace
}  // namespace orvane::audio_core
