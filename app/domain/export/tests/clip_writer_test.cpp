// WAV and AIFF clip output: header bytes, sample conversion, size patching.
#include "domain_export/clip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <cmath>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

// Reads the file byte for byte. A file that cannot be opened gives an empty vector, so the size
// assertions in the tests must come before any indexing.
std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::uint32_t le32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Bytes promote to int before a shift. Only the top byte can reach the sign bit when shifted by
  // 24, so it alone is widened to an unsigned 32-bit value first.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
std::uint16_t le16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

class ClipWriterTest : public ::testing::Test {
 protected:
  // Each call replaces path, so read_all(path) sees the file opened last. O_TRUNC lets one test
  // use the same name again and start from an empty file.
  FileHandle open_new(const char* name) {
    path = tmp / name;
    return FileHandle(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  }
  // Takes one clip through the full order: header, samples, finalize, finish, and only then the
  // read, because the writer buffers its output. The checks are EXPECT because an ASSERT cannot be
  // used in a function that returns a value.
  std::vector<std::uint8_t> write_wav(SampleType type, std::uint16_t channels, std::uint32_t rate,
                                      const std::vector<float>& samples,
                                      std::optional<std::uint32_t> mask = std::nullopt) {
    auto w = write_wav_header(open_new("out.wav"), rate, channels, type, mask);
    EXPECT_TRUE(w) << w.error().display();
    EXPECT_TRUE(write_clip_samples(*w, samples));
    EXPECT_TRUE(finalize_clip_file(*w));
    EXPECT_TRUE(finish_clip_writer(std::move(*w)));
    return read_all(path);
  }
  std::vector<std::uint8_t> write_aiff(SampleType type, std::uint16_t channels, std::uint32_t rate,
                                       const std::vector<float>& samples) {
    // Same order of calls as write_wav. The AIFF header takes no channel mask.
    auto w = write_aiff_header(open_new("out.aif"), rate, channels, type);
    EXPECT_TRUE(w) << w.error().display();
    EXPECT_TRUE(write_clip_samples(*w, samples));
    EXPECT_TRUE(finalize_clip_file(*w));
    EXPECT_TRUE(finish_clip_writer(std::move(*w)));
    return read_all(path);
  }

  orvane::testing::TempDir tmp;
  std::filesystem::path path;
};

TEST_F(ClipWriterTest, StereoI16IsAPlainHeaderWithPatchedSizes) {
  // Four interleaved samples on two channels are two frames, so 4 * 2 = 8 data bytes follow the
  // 44-byte header.
  const auto b = write_wav(SampleType::I16, 2, 44100, {0.0f, 0.5f, -1.0f, 1.0f});
  ASSERT_EQ(b.size(), 44u + 8u);
  // The RIFF size leaves out the first 8 bytes of the file: 52 - 8 = 44, of which 36 belong to the
  // header.
  EXPECT_EQ(le32_at(b, 4), 36u + 8u);
  EXPECT_EQ(le16_at(b, 20), 1);   // PCM
  EXPECT_EQ(le16_at(b, 32), 4);   // block align
  EXPECT_EQ(le32_at(b, 40), 8u);  // data size
  // Sample i sits at 44 + 2 * i. Full scale is 32768, so -1.0 fits exactly as -32768 while 1.0
  // would be 32768, one too many for 16 bits.
  EXPECT_EQ(le16_at(b, 46), 0x4000);  // 0.5 -> 16384
  EXPECT_EQ(le16_at(b, 48), 0x8000);  // -1.0
  EXPECT_EQ(le16_at(b, 50), 0x7FFF);  // 1.0 clamps
}

TEST_F(ClipWriterTest, SixChannelFloatIsExtensibleWithMask63) {
  // One frame of six 4-byte floats is 24 data bytes. The header is 68 bytes here: 12 for RIFF, 48
  // for the fmt chunk with its 40-byte body, 8 for the data chunk header.
  const auto b = write_wav(SampleType::F32, 6, 48000, std::vector<float>(6, 0.25f));
  ASSERT_EQ(b.size(), 68u + 24u);
  // With the extensible tag the real format moves into the 16-byte sub-format that starts at byte
  // 44.
  EXPECT_EQ(le16_at(b, 20), 0xFFFE);
  // The extension's own length: 2 bytes of valid bits, 4 of mask and 16 of sub-format.
  EXPECT_EQ(le16_at(b, 36), 22);
  // No mask was passed in, so this is the default for six channels: the six lowest bits.
  EXPECT_EQ(le32_at(b, 40), 0x3Fu);
  EXPECT_EQ(le16_at(b, 44), 3);  // float sub-format
  // Last byte of the sub-format identifier (bytes 44 to 59), which shows that its fixed tail was
  // written and not just the leading format number.
  EXPECT_EQ(b[59], 0x71);
  EXPECT_EQ(le32_at(b, 64), 24u);
  // 92 bytes in the file less the first 8 make 84.
  EXPECT_EQ(le32_at(b, 4), 52u + 24u + 8u);
}

TEST_F(ClipWriterTest, U8StoresOffsetBinaryInWavAndSignedInAiff) {
  // Three one-byte samples give an odd data size on purpose, since only then does the pad byte
  // appear.
  const auto wav = write_wav(SampleType::U8, 1, 8000, {0.0f, -1.0f, 1.0f});
  ASSERT_EQ(wav.size(), 44u + 3u + 1u);  // one pad byte
  EXPECT_EQ(wav[44], 0x80);
  EXPECT_EQ(wav[45], 0x00);
  EXPECT_EQ(wav[46], 0xFF);
  EXPECT_EQ(wav[47], 0x00);               // pad
  EXPECT_EQ(le32_at(wav, 40), 3u);        // pad not counted in the data size
  // The file has 48 bytes, and 48 - 8 = 40 includes the pad.
  EXPECT_EQ(le32_at(wav, 4), 28u + 11u + 1u);  // but in the RIFF size
  const auto aiff = write_aiff(SampleType::U8, 1, 8000, {0.0f});
  // AIFF samples start at 54, after FORM (12), COMM (26) and the SSND header (16). Silence is 0x00
  // there because the bytes are signed.
  EXPECT_EQ(aiff[54], 0x00);
}

TEST_F(ClipWriterTest, AifcF64HasFl64AndTheExtendedRate) {
  const auto b = write_aiff(SampleType::F64, 1, 48000, {0.5f});
  ASSERT_EQ(b.size(), 62u + 8u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "AIFC");
  // 70 bytes in the file less the first 8 make 62.
  EXPECT_EQ(be32_at(b, 4), 8u + 54u);
  EXPECT_EQ(be32_at(b, 16), 26u);
  // An 80-bit extended float. The exponent 0x400E is the bias 16383 plus 15, and the mantissa
  // begins with 0xBB80, which is 48000 with its top bit already set, so the value is 48000
  // exactly.
  const std::vector<std::uint8_t> rate = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 28, b.begin() + 38), rate);
  EXPECT_EQ(std::string(b.begin() + 38, b.begin() + 42), "fl64");
  EXPECT_EQ(be32_at(b, 22), 1u);       // frames
  // The SSND size covers its two 4-byte fields, offset and block size, as well as the 8 sample
  // bytes.
  EXPECT_EQ(be32_at(b, 50), 8u + 8u);  // SSND size
}

TEST_F(ClipWriterTest, I24AiffStoresThreeBigEndianBytes) {
  // Scaled by 8388608, 0.5 becomes 4194304 or 0x400000, and -0.5 becomes 0xC00000 in two's
  // complement. Six bytes are even, so no pad follows.
  const auto b = write_aiff(SampleType::I24, 1, 44100, {0.5f, -0.5f});
  ASSERT_EQ(b.size(), 54u + 6u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 54, b.end()),
            (std::vector<std::uint8_t>{0x40, 0x00, 0x00, 0xC0, 0x00, 0x00}));
  // 8 bytes of SSND fields plus 6 of samples.
  EXPECT_EQ(be32_at(b, 42), 14u);
  EXPECT_EQ(be32_at(b, 4), 46u + 6u);
}

// Rounding is half away from zero on the scaled value, then clamped; NaN is
// silence. Halves and the values just inside them are where a cheaper
// rounding goes wrong.
TEST_F(ClipWriterTest, IntegerSamplesRoundHalvesAwayFromZeroAndClamp) {
  struct Case {
    float x;
    std::int32_t i16, i32;
  };
  // Half of one 16-bit step. It is a power of two and so exact in a float, which makes the ties
  // below real ties. On the 32-bit scale the same value is a whole 32768.
  const float half16 = 0.5f / 32768.0f;
  const float half32 = 0.5f / 2147483648.0f;
  // The value just inside half16 scales to 0.5 - 2^-25. Adding 0.5 in float arithmetic would round
  // that up to 1.0 and store 1, where 0 is expected. In 32 bits it lies so close to 32768 that it
  // still rounds there.
  const Case cases[] = {
      {half16, 1, 32768},
      {-half16, -1, -32768},
      {3 * half16, 2, 3 * 32768},
      {std::nextafter(half16, 0.0f), 0, 32768},
      {std::nextafter(-half16, 0.0f), 0, -32768},
      {half32, 0, 1},
      {-half32, 0, -1},
      {std::nextafter(half32, 0.0f), 0, 0},
      {1.0f, 32767, 2147483647},
      {-1.0f, -32768, -2147483647 - 1},
      {3.0f, 32767, 2147483647},
      {-3.0f, -32768, -2147483647 - 1},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
      {std::numeric_limits<float>::infinity(), 32767, 2147483647},
  };
  std::vector<float> samples;
  for (const auto& c : cases) samples.push_back(c.x);
  // Both calls write to the same file name. That works because the bytes of the first are already
  // in memory when the second truncates the file.
  const auto b16 = write_wav(SampleType::I16, 1, 8000, samples);
  const auto b32 = write_wav(SampleType::I32, 1, 8000, samples);
  ASSERT_EQ(b16.size(), 44u + 2 * samples.size());
  ASSERT_EQ(b32.size(), 44u + 4 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::int16_t>(le16_at(b16, 44 + 2 * i)), cases[i].i16);
    EXPECT_EQ(static_cast<std::int32_t>(le32_at(b32, 44 + 4 * i)), cases[i].i32);
  }
}

// Samples are encoded in blocks: a write of many buffers' worth keeps every
// sample in its place, whatever its width and byte order.
TEST_F(ClipWriterTest, LongWritesKeepEverySampleInOrder) {
  // 30021 samples are 10007 whole frames of three channels, and an odd number of bytes (90063) at
  // 24 bits.
  std::vector<float> samples(3 * 10007);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The index runs to 30020, so the values climb from -30000 to 20 without a repeat and a
    // misplaced sample shows. Division by 32768 is exact, so 16 bits give the integer back and 24
    // bits give it times 256.
    samples[i] = static_cast<float>(static_cast<int>(i % 60001) - 30000) / 32768.0f;
  }
  const auto wav = write_wav(SampleType::I24, 3, 48000, samples);
  const auto aiff = write_aiff(SampleType::I16, 3, 48000, samples);
  // The three-channel 24-bit WAV has the 68-byte extensible header, not the 44-byte one.
  const std::size_t wav_data = 68, aiff_data = 54;
  ASSERT_EQ(wav.size(), wav_data + 3 * samples.size() + 1);  // odd size: one pad byte
  ASSERT_EQ(aiff.size(), aiff_data + 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::int32_t expected = static_cast<int>(i % 60001) - 30000;
    const std::size_t w = wav_data + 3 * i;
    // The three bytes go into the top of a 32-bit word and are shifted back down to carry the
    // sign: 00 00 C0 becomes 0xC0000000, then -4194304.
    const std::int32_t v24 =
        static_cast<std::int32_t>((std::uint32_t{wav[w]} << 8) | (std::uint32_t{wav[w + 1]} << 16) |
                                  (std::uint32_t{wav[w + 2]} << 24)) >> 8;
    const std::size_t a = aiff_data + 2 * i;
    const auto v16 = static_cast<std::int16_t>((aiff[a] << 8) | aiff[a + 1]);
    if (v24 != expected * 256 || v16 != expected) {
      ADD_FAILURE() << "sample " << i << ": " << v24 << " " << v16 << ", expected " << expected;
      // One lost byte would shift everything after it, so the first mismatch is reported and the
      // rest skipped.
      break;
    }
  }
}

// Samples encoded away from the writer and appended as bytes make the same
// file as samples written directly, in every type and both byte orders.
TEST_F(ClipWriterTest, EncodedBytesMakeTheSameFileAsSamples) {
  std::vector<float> samples(2 * 5000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The factor 1.1 takes the sine past both ends of the range, so clamping is compared as well.
    samples[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)) * 1.1);
  }
  for (const auto type : {SampleType::U8, SampleType::I16, SampleType::I24, SampleType::I32,
                          SampleType::F32, SampleType::F64}) {
    for (const bool aiff : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(type) << (aiff ? " aiff" : " wav"));
      // Has to be read back before the next open_new, which points path at the other file.
      const auto direct = aiff ? write_aiff(type, 2, 48000, samples) : write_wav(type, 2, 48000, samples);
      auto w = aiff ? write_aiff_header(open_new("bytes.aif"), 48000, 2, type)
                    : write_wav_header(open_new("bytes.wav"), 48000, 2, type, std::nullopt);
      ASSERT_TRUE(w);
      // The bytes must be encoded for the container whose header was written: it decides the byte
      // order and whether 8-bit samples are signed.
      const auto container = aiff ? ClipContainer::Aiff : ClipContainer::Wav;
      // In two parts, the second not starting on a buffer's boundary.
      const std::span<const float> all(samples);
      // 1001 frames of two channels, since each part has to end on a whole frame.
      ASSERT_TRUE(write_clip_bytes(*w, encode_clip_samples(type, container, all.first(2 * 1001))));
      ASSERT_TRUE(write_clip_bytes(*w, encode_clip_samples(type, container, all.subspan(2 * 1001))));
      ASSERT_TRUE(finalize_clip_file(*w));
      ASSERT_TRUE(finish_clip_writer(std::move(*w)));
      EXPECT_TRUE(read_all(path) == direct);
    }
  }
  auto w = write_wav_header(open_new("cut.wav"), 48000, 2, SampleType::I24, std::nullopt);
  ASSERT_TRUE(w);
  // Ten bytes are three 24-bit samples and one stray byte. The nine bytes further down pass that
  // check but hold three samples, which do not divide over two channels.
  const std::vector<std::uint8_t> cut(3 * 3 + 1);
  auto partial = write_clip_bytes(*w, cut);
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().display(), "無効なパラメータ: サンプルの途中で切れたバイト列です");
  auto odd = write_clip_bytes(*w, std::vector<std::uint8_t>(3 * 3));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().display(), "無効なパラメータ: サンプル数 (3) がチャンネル数 (2) の倍数ではありません");
  // A refused write adds nothing to the count.
  EXPECT_EQ(w->data_bytes(), 0u);
}

TEST_F(ClipWriterTest, RefusesBadParametersWithTheirTexts) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels;
    SampleType type;
    const char* text;
  };
  // 9000 channels of 8 bytes make a block of 72000, above 65535. In the last case the block of 4
  // bytes fits, but 4294967295 * 4 does not fit 32 bits.
  const Case cases[] = {
      {"rate 0", 0, 2, SampleType::I16, "無効なパラメータ: サンプルレートが0です"},
      {"channels 0", 44100, 0, SampleType::I16, "無効なパラメータ: チャンネル数が0です"},
      {"block align", 44100, 9000, SampleType::F64, "無効なパラメータ: block_align が u16 を超えます"},
      {"byte rate", 0xFFFFFFFFu, 2, SampleType::I16, "無効なパラメータ: byte_rate が u32 を超えます"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = write_wav_header(open_new("bad.wav"), c.rate, c.channels, c.type, std::nullopt);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().display(), c.text);
  }
  auto w = write_wav_header(open_new("odd.wav"), 44100, 2, SampleType::I16, std::nullopt);
  ASSERT_TRUE(w);
  auto odd = write_clip_samples(*w, std::vector<float>{0.0f, 0.0f, 0.0f});
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().display(), "無効なパラメータ: サンプル数 (3) がチャンネル数 (2) の倍数ではありません");
  // The refused odd write has not spoiled the writer, which can still be finalized.
  ASSERT_TRUE(finalize_clip_file(*w));
  // Two samples make a whole frame, so the refusal comes from the finalized state alone.
  auto late = write_clip_samples(*w, std::vector<float>{0.0f, 0.0f});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().display(), "無効なパラメータ: 既にファイナライズされています");
}

TEST_F(ClipWriterTest, AFullDiskIsAnIoErrorNotSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto w = write_wav_header(FileHandle(::open("/dev/full", O_WRONLY | O_CLOEXEC)), 44100, 2, SampleType::I16,
                            std::nullopt);
  ASSERT_TRUE(w);  // the header still sits in the buffer
  // 40000 bytes of samples, enough that the buffer must be written out during this call. With a
  // handful of samples the device's error would not show here.
  std::vector<float> samples(2 * 10000, 0.1f);
  auto wrote = write_clip_samples(*w, samples);
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().kind, ClipOutputError::Kind::Io);
}

TEST(ChannelMask, DefaultsByChannelCount) {
  EXPECT_EQ(default_channel_mask(3), 0x7u);
  // Eight channels do not take the eight lowest bits: 0x63F is bits 0 to 5 plus 9 and 10, the side
  // speakers.
  EXPECT_EQ(default_channel_mask(8), 0x63Fu);
  EXPECT_EQ(default_channel_mask(10), 0x3FFu);
  // There are more channels than mask bits, so every bit is set. Shifting a 32-bit one by 40 to
  // build the mask would be undefined.
  EXPECT_EQ(default_channel_mask(40), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace orvane::domain::export_files
