// Writing clips: byte copies keep the source's format chunk, decoded and
// resampled clips have exactly the planned length, and failures leave no file
// under the clip's name.
#include "domain_export/clip_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>

#include "audio_core/decoder_library.h"
#include "audio_core/probe.h"
#include "clip_fixtures.h"
#include "domain_export/varispeed.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
using testing::WavSpec;
using testing::write_click_wav;
using testing::write_wav;

const fs::path kFixtures = ORVANE_AUDIO_FIXTURES;

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, not an error, so callers check the size or the outcome first.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t le32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Starts at the highest byte, since WAV numbers are little-endian. The cast to unsigned char
  // keeps bytes from 0x80 up from being sign-extended over the rest of the value. The string has
  // to hold four bytes from the given offset.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// State for one write: a temporary folder, a guard and the cancel flag that write() hands to
// write_clip. Loops make a new one for each case, so neither files nor a raised flag carry over.
// The folder is declared first and therefore destroyed last.
struct Fixture {
  orvane::testing::TempDir tmp;
  // Built from empty roots, so no library or data folder stands in the way of the output folder.
  ExportGuard guard = build_guard_from_roots(GuardRoots{});
  std::atomic<bool> cancel{false};

  fs::path out_dir() {
    // Made on each call, so the folder can be removed and asked for again. Calling it when the
    // folder is already there does no harm.
    fs::create_directories(tmp / "out");
    return tmp / "out";
  }
  ClipPlan plan(const fs::path& source, std::uint64_t start, std::uint64_t end, double speed) {
    // Each plan gets a new tag, so two plans for the same range have different destinations and do
    // not collide.
    auto p = plan_clip(ClipRequest{source, start, end, speed}, out_dir(), temp_clip_name());
    EXPECT_TRUE(p) << p.error().display();
    return *p;
  }
  Result<ClipOutcome, ClipExportError> write(const ClipPlan& p, ClipProgress progress = {}) {
    return write_clip(p, guard, cancel, progress);
  }
  std::size_t files_in_out() {
    // Counts every entry, whatever its name, so a count of 0 rules out a leftover .part file as
    // well as a finished clip.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(out_dir()), fs::directory_iterator()));
  }
};

TEST(ClipWrite, ByteCopyKeepsTheSourceFormatChunk) {
  struct Case {
    const char* what;
    WavSpec spec;
    std::uint64_t start, end;
  };
  WavSpec stereo16;
  WavSpec mono8;
  mono8.channels = 1;
  mono8.bits = 8;
  // Samples narrower than their container: the file's block align is the
  // stride, where bits / 8 would cut frames apart.
  WavSpec stereo16in24;
  stereo16in24.bits = 16;
  stereo16in24.container = 3;
  WavSpec mono24in32;
  mono24in32.channels = 1;
  mono24in32.bits = 24;
  mono24in32.container = 4;
  WavSpec stereo24in32;
  stereo24in32.bits = 24;
  stereo24in32.container = 4;
  // The ranges start away from frame 0, so a copy that ignores the start or uses a wrong stride
  // shows up in the compared bytes. The 8-bit case has 501 one-byte frames, an odd data size that
  // needs a pad byte.
  const Case cases[] = {{"16-bit stereo", stereo16, 100, 601},
                        {"8-bit mono, odd size", mono8, 10, 511},
                        {"16-bit stereo in 24-bit containers", stereo16in24, 7, 333},
                        {"24-bit mono in 32-bit containers, odd size", mono24in32, 3, 104},
                        {"24-bit in 32-bit containers", stereo24in32, 9, 700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const fs::path src = write_wav(f.tmp / "src.wav", c.spec);
    const ClipPlan plan = f.plan(src, c.start, c.end, 1.0);
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->strategy, ClipStrategy::ByteCopy);
    EXPECT_FALSE(outcome->resampled);
    EXPECT_EQ(outcome->output_frames, c.end - c.start);

    const std::string in = read_bytes(src);
    const std::string out = read_bytes(plan.destination);
    // The block align is the 16-bit little-endian number at offset 32 of a WAV whose fmt chunk
    // begins at 12. It is read from the source file, not from the plan, so it checks the code
    // under test independently.
    const std::uint64_t block = static_cast<unsigned char>(in[32]) |
                                (std::uint64_t{static_cast<unsigned char>(in[33])} << 8);
    // The offsets and sizes below are all multiples of this value, so the test stops if it is not
    // the expected one.
    ASSERT_EQ(block, testing::block_of(c.spec));  // the file's own
    const std::uint64_t e = (c.end - c.start) * block;
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes, so a 44-byte header counts as 36, and it
    // includes the pad byte. The 8-bit case gives 36 + 501 + 1 = 538.
    EXPECT_EQ(le32_at(out, 4), 36 + e + (e & 1));
    EXPECT_EQ(out.substr(12, 24), in.substr(12, 24));  // "fmt ", 16 and the chunk unchanged
    // The data chunk's size is the audio alone, without the pad byte: 501 in the 8-bit case,
    // although 502 bytes follow.
    EXPECT_EQ(le32_at(out, 40), e);
    // The audio has to match byte for byte. For 16-bit stereo from frame 100, the copy begins at
    // 44 + 100 * 4 = 444 in the source.
    EXPECT_EQ(out.substr(44, e), in.substr(44 + c.start * block, e));
    EXPECT_EQ(out.size(), 44 + e + (e & 1));
    EXPECT_EQ(outcome->file_size, out.size());
    // The clip must have only its final name, with no temporary file left beside it.
    EXPECT_FALSE(fs::exists(fs::path(plan.destination.string() + ".part")));
    EXPECT_NE(clip_summary_text(*outcome, plan).find("経路=非圧縮のバイトコピー 元=wav"),
              std::string::npos);
  }
}

TEST(ClipWrite, DecodedClipsHaveExactlyThePlannedLength) {
  struct Case {
    const char* what;
    fs::path source;  // empty: the generated WAV
    std::uint64_t start, end;
    double speed;
    ClipStrategy strategy;
    std::uint32_t rate;
    std::uint16_t bits;
  };
  const Case cases[] = {
      {"x2 at 44.1 kHz", {}, 0, 20000, 2.0, ClipStrategy::UncompressedDecode, 44100, 16},
      {"1.0001 at 44.1 kHz", {}, 123, 20000, 1.0001, ClipStrategy::UncompressedDecode, 44100, 16},
      {"0.25 at 44.1 kHz", {}, 0, 3001, 0.25, ClipStrategy::UncompressedDecode, 44100, 16},
      {"MP3 at 44.1 kHz to 48 kHz", kFixtures / "mp3_cbr_128_gapless.mp3", 1000, 31000, 1.0,
       ClipStrategy::CompressedDecode, 48000, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    WavSpec spec;
    // Just enough frames for the ranges that end at 20000, so these cases also read the last frame
    // of the file.
    spec.frames = 20000;
    const fs::path src = c.source.empty() ? write_wav(f.tmp / "src.wav", spec) : c.source;
    const ClipPlan plan = f.plan(src, c.start, c.end, c.speed);
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->strategy, c.strategy);
    EXPECT_TRUE(outcome->resampled);
    EXPECT_EQ(outcome->output_frames, plan.frames);
    const std::uint32_t in_rate = plan.info.sample_rate;
    // Both rates are rounded to hundredths before dividing, and the result is rounded once. At
    // speed 0.25 this is 4410000 * 3001 / 1102500 = 12004 frames, and for the MP3 30000 frames
    // become 32653.
    const double want =
        std::round(std::round(c.rate * 100.0) * static_cast<double>(c.end - c.start) /
                   std::round(in_rate * c.speed * 100.0));
    EXPECT_EQ(plan.frames, static_cast<std::uint64_t>(want));
    // The written file is parsed again, so its header has to agree with the plan and not just the
    // outcome that write_clip reports.
    auto info = audio_core::parse_audio_file(plan.destination);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->total_samples, plan.frames);
    EXPECT_EQ(info->sample_rate, c.rate);
    // An uncompressed source keeps its 16 bits through the resampler, while the MP3 becomes
    // 24-bit.
    EXPECT_EQ(info->bit_depth, c.bits);
    EXPECT_EQ(plan.destination.extension(), ".wav");
  }
}

// Stereo frames of +0.5 and -0.25, each sample left-justified in `container`
// bytes as WAV stores samples narrower than their container.
std::string two_level_samples(std::uint32_t frames, std::uint16_t container) {
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (const double v : {0.5, -0.25}) {
      // Full scale is 2^(8 * container - 1). In 4 bytes, 0.5 becomes 0x40000000 and -0.25 becomes
      // 0xE0000000, so the 24 valid bits are the upper three bytes and the lowest byte is 0.
      const auto full = static_cast<std::int64_t>(v * std::ldexp(1.0, 8 * container - 1));
      // The cast to unsigned keeps the two's complement bits of the negative level, so its low
      // bytes are the ones a WAV stores.
      data += testing::le(static_cast<std::uint64_t>(full), container);
    }
  }
  return data;
}

// Decoding reads each frame at the file's block align, whether the clip is
// resampled or decoded at speed 1 because the header's block align is unset.
TEST(ClipWrite, DecodingStepsByTheFramesTheFileHolds) {
  struct Case {
    const char* what;
    std::uint16_t bits, container;
    // Written into the header in place of the real block align when set. With 0 there the clip is
    // decoded even at speed 1, which is why the first case expects a decode without resampling.
    std::optional<std::uint16_t> declared_align;
    double speed;
    bool resampled;
  };
  const Case cases[] = {
      {"24-bit, block align left at 0", 24, 3, 0, 1.0, false},
      {"24-bit at x0.5", 24, 3, std::nullopt, 0.5, true},
      {"24-bit in 32-bit containers at x2", 24, 4, std::nullopt, 2.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    WavSpec spec;
    spec.bits = c.bits;
    spec.container = c.container;
    spec.declared_align = c.declared_align;
    spec.frames = 4000;
    // The two channels hold different constant levels, so a decoder that steps by the wrong number
    // of bytes mixes them up or reads a wrong level.
    spec.data = two_level_samples(spec.frames, c.container);
    const fs::path src = write_wav(f.tmp / "src.wav", spec);
    // 3000 source frames: 3000 are written at speed 1, 6000 at 0.5 and 1500 at 2.
    const ClipPlan plan = f.plan(src, 500, 3500, c.speed);
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->strategy, ClipStrategy::UncompressedDecode);
    EXPECT_EQ(outcome->resampled, c.resampled);
    EXPECT_EQ(outcome->output_frames, plan.frames);

    auto info = audio_core::parse_audio_file(plan.destination);
    ASSERT_TRUE(info);
    // The output is 24-bit even for the 32-bit containers. The offsets below rely on this, with 3
    // bytes a sample and 6 a stereo frame.
    ASSERT_EQ(info->bit_depth, 24);
    ASSERT_EQ(info->total_samples, plan.frames);
    const std::string out = read_bytes(plan.destination);
    // Loads the three bytes into the top of a 32-bit number and shifts back by 8, so the sign bit
    // of the sample fills the upper byte. 0xE00000 becomes -2097152, and divided by 2^23 that is
    // -0.25.
    auto sample = [&](std::uint64_t frame, int channel) {
      const std::size_t at = info->data_offset + frame * 6 + channel * 3;
      const std::uint32_t u = (std::uint32_t{static_cast<unsigned char>(out[at + 2])} << 24) |
                              (std::uint32_t{static_cast<unsigned char>(out[at + 1])} << 16) |
                              (std::uint32_t{static_cast<unsigned char>(out[at])} << 8);
      return static_cast<double>(static_cast<std::int32_t>(u) >> 8) / 8388608.0;
    };
    // Away from the resampler's edges every frame holds both levels in order.
    for (std::uint64_t frame = plan.frames / 10; frame < plan.frames * 9 / 10; ++frame) {
      // A tenth of the clip is left out at each end, where the resampler has silence on one side
      // of its window. With 6000 frames, 600 to 5399 are checked.
      ASSERT_NEAR(sample(frame, 0), 0.5, 1e-3) << "frame " << frame;
      ASSERT_NEAR(sample(frame, 1), -0.25, 1e-3) << "frame " << frame;
    }
  }
}

// The converter's delay is taken out: a click lands where the speed puts it.
TEST(ClipWrite, ResampledClipsAreNotDelayed) {
  for (const double speed : {2.0, 0.5, 1.25}) {
    SCOPED_TRACE(speed);
    Fixture f;
    // 40000 frames at 48 kHz with the click at frame 10000. The clip starts at 2000, so the click
    // is 8000 source frames into it.
    const fs::path src = write_click_wav(f.tmp / "click.wav", 48000, 40000, 10000);
    const ClipPlan plan = f.plan(src, 2000, 40000, speed);
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    const std::string out = read_bytes(plan.destination);
    std::size_t loudest = 0;
    int peak = 0;
    // The clip is 16-bit mono with its audio at byte 44. The condition asks for both bytes of a
    // sample, so the loop ends before reading past the file.
    for (std::size_t i = 0; 44 + 2 * i + 1 < out.size(); ++i) {
      const int v =
          std::abs(static_cast<std::int16_t>(static_cast<unsigned char>(out[44 + 2 * i]) |
                                             (static_cast<unsigned char>(out[45 + 2 * i]) << 8)));
      // A strict comparison keeps the first of several equal peaks.
      if (v > peak) {
        peak = v;
        loudest = i;
      }
    }
    // The expected place is 4000 at speed 2, 16000 at 0.5 and 6400 at 1.25. One frame of tolerance
    // allows for rounding but not for a delay left in by the filter.
    const double want = (10000 - 2000) / speed;
    EXPECT_NEAR(static_cast<double>(loudest), want, 1.0);
  }
}

std::uint32_t be32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // AIFF numbers are big-endian, so the bytes are taken in file order, the reverse of le32_at.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(ClipWrite, AiffSourcesStayAiff) {
  Fixture f;
  {
    SCOPED_TRACE("float AIFC at 1.5: decoded, fl32");
    const fs::path src = testing::write_float_aifc(f.tmp / "pad.aifc", 9000);
    const ClipPlan plan = f.plan(src, 0, 9000, 1.5);
    EXPECT_TRUE(plan.aiff);
    EXPECT_EQ(plan.destination.extension(), ".aifc");
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->strategy, ClipStrategy::UncompressedDecode);
    // 9000 frames at speed 1.5 leave 6000.
    EXPECT_EQ(outcome->output_frames, 6000u);
    const std::string out = read_bytes(plan.destination);
    // Two channels of 4-byte floats make 8 bytes a frame, 48000 bytes in all.
    const std::uint64_t d = 6000 * 8;
    EXPECT_EQ(out.substr(8, 4), "AIFC");
    // The 54 bytes beside the audio are 4 for the form type, 34 for COMM with its 8-byte header
    // and 16 for the start of SSND. The FORM size leaves out its own first 8 bytes.
    EXPECT_EQ(be32_at(out, 4), d + 54);
    const std::size_t comm = out.find("COMM");
    ASSERT_NE(comm, std::string::npos);
    EXPECT_EQ(be32_at(out, comm + 4), 26u);
    // The compression type follows the 8-byte chunk header and the 18 bytes of the common fields.
    // A reader needs fl32 here to take the samples as floats.
    EXPECT_EQ(out.substr(comm + 8 + 18, 4), "fl32");
  }
  {
    SCOPED_TRACE("AIFC at speed 1: byte copy with FVER and the frame count patched");
    const fs::path src = kFixtures / "aifc_16_48000_stereo.aifc";
    const ClipPlan plan = f.plan(src, 1000, 2000, 1.0);
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->strategy, ClipStrategy::ByteCopy);
    auto info = audio_core::parse_audio_file(plan.destination);
    ASSERT_TRUE(info) << audio_core::parse_error_display(info.error());
    // The source's own count would be wrong for a part of it, so the copied COMM chunk has to
    // carry the 1000 frames of the clip.
    EXPECT_EQ(info->total_samples, 1000u);
    EXPECT_EQ(info->channels, 2u);
    EXPECT_EQ(info->format_type, plan.info.format_type);
    const std::string out = read_bytes(plan.destination);
    EXPECT_NE(out.find("FVER"), std::string::npos);
    // The FORM size plus its 8-byte header has to be the whole file, or a chunk was added or cut
    // without being counted.
    EXPECT_EQ(be32_at(out, 4) + 8, out.size());
  }
}

TEST(ClipWrite, LongClipsAreResampledInSectionsWithoutSeams) {
  // The modes as the rate periods decide them.
  EXPECT_TRUE(Varispeed::create(9600000, 4800000, 1, 200000)->section_mode_for_tests());
  // The first two arguments are the input rate times the speed and the output rate, both in
  // hundredths of a hertz. 4410441 to 4410000 reduces to 10001 to 10000, a period within the
  // limit, so it is the 50000 frames that are too few here.
  EXPECT_FALSE(
      Varispeed::create(4410441, 4410000, 1, 50000)->section_mode_for_tests());  // shorter than a section
  // 4410001 and 4800000 have no common factor, so the ratio repeats only after millions of frames.
  // Even 10000000 frames do not make sections possible then.
  EXPECT_FALSE(
      Varispeed::create(4410001, 4800000, 1, 10000000)->section_mode_for_tests());  // period over 16384

  {
    Fixture f;
    const fs::path src = testing::write_sine_wav(f.tmp / "sine.wav", 48000, 200000, 441.0);
    // Same rates and speed as the first mode check above, 9600000 to 4800000, so this clip does go
    // through the sections.
    const ClipPlan plan = f.plan(src, 0, 200000, 2.0);
    auto outcome = f.write(plan);
    ASSERT_TRUE(outcome) << outcome.error().display();
    EXPECT_EQ(outcome->output_frames, 100000u);
    const std::string out = read_bytes(plan.destination);
    // 100000 frames of 16-bit mono are 200000 bytes after the 44-byte header.
    ASSERT_EQ(out.size(), 44u + 200000u);
    int worst = 0;
    // 300 frames are left out at each end, where the filter reaches past the sound. Everything
    // between is checked, so a seam anywhere in the clip is seen.
    for (std::size_t j = 300; j < 99700; ++j) {
      const int got = static_cast<std::int16_t>(static_cast<unsigned char>(out[44 + 2 * j]) |
                                                (static_cast<unsigned char>(out[45 + 2 * j]) << 8));
      // Frame j of the clip is frame 2j of the source, so the 441 Hz sine has to come out at twice
      // its pitch with its phase unbroken from the first frame on.
      const int want =
          static_cast<int>(std::lround(16000.0 * std::sin(2 * M_PI * 441.0 * 2.0 * j / 48000)));
      worst = std::max(worst, std::abs(got - want));
    }
    // 16 is a thousandth of the amplitude of 16000. A repeated, lost or shifted frame at a section
    // border would exceed it near the steep parts of the sine.
    EXPECT_LE(worst, 16);
  }
}

TEST(ClipWrite, CompressedRangesBeyondTheDecodedLength) {
  Fixture f;
  const fs::path mp3 = kFixtures / "mp3_cbr_128_gapless.mp3";
  const auto info = audio_core::parse_audio_file(mp3);
  ASSERT_TRUE(info);
  const std::uint64_t length = info->total_samples;
  // The subtraction of 5000 below is unsigned and would wrap on a shorter sound.
  ASSERT_GT(length, 10000u);

  auto refused = plan_clip(ClipRequest{mp3, length + 10, length + 1000, 1.0}, f.out_dir(), temp_clip_name());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "選択範囲がファイルの外です");
  // A refused plan has created no file, not even an empty one.
  EXPECT_EQ(f.files_in_out(), 0u);

  // A range running past the end gives the shorter clip, of exactly the length
  // of the frames that were there, and its name ends there.
  const ClipPlan tail = f.plan(mp3, length - 5000, length + 5000, 1.0);
  EXPECT_EQ(tail.end, length);
  auto outcome = f.write(tail);
  ASSERT_TRUE(outcome) << outcome.error().display();
  // 5000 of the 10000 requested frames exist, and 5000 * 48000 / 44100 = 5442.2 gives 5442 at the
  // output rate.
  EXPECT_EQ(outcome->output_frames, output_frames_at_speed(5000, 44100, 1.0, 48000));
  auto written = audio_core::parse_audio_file(tail.destination);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->total_samples, outcome->output_frames);
}

// Without the decoder library a compressed clip fails as a read that is no
// fault of the file, and leaves nothing behind; a WAV clip still writes.
TEST(ClipWrite, WithoutTheDecoderLibraryACompressedClipSaysSo) {
  Fixture f;
  // Both clips are planned while the library can still be loaded, so the failure below comes from
  // writing and not from planning.
  const ClipPlan mp3 = f.plan(kFixtures / "mp3_cbr_128_gapless.mp3", 1000, 5000, 1.0);
  const ClipPlan wav = f.plan(kFixtures / "wav_16_44100_stereo.wav", 1000, 5000, 1.0);
  // The flag is global to the process. It is reset before the assertions, because a failing ASSERT
  // returns from the test at once and would leave the library hidden for later tests.
  audio_core::g_decoder_library_hidden_for_tests = true;
  auto refused = f.write(mp3);
  auto written = f.write(wav);
  audio_core::g_decoder_library_hidden_for_tests = false;
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ClipExportError::Kind::Read);
  EXPECT_TRUE(refused.error().decoder_missing) << refused.error().display();
  // Worded as a play that meets it is, the loader's words after.
  EXPECT_EQ(refused.error().display().rfind("デコーダーライブラリを読み込めません: ", 0), 0u) << refused.error().display();
  EXPECT_NE(refused.error().display().find("hidden by the test"), std::string::npos);
  EXPECT_FALSE(fs::exists(mp3.destination));
  ASSERT_TRUE(written) << written.error().display();
  // The single file is the WAV clip, so the refused one left no temporary either.
  EXPECT_EQ(f.files_in_out(), 1u);
  // A file only decoding can measure (Ogg streams chained) is refused as such
  // before anything is planned.
  const fs::path chained = f.tmp / "chained.ogg";
  {
    // The inner scope closes the stream, which flushes the joined file before it is planned. Two
    // whole Ogg files written one after the other make a valid chained stream.
    std::ofstream out(chained, std::ios::binary);
    for (const char* part : {"ogg_vorbis_44100_stereo.ogg", "ogg_vorbis_cover_art.ogg"}) {
      std::ifstream in(kFixtures / part, std::ios::binary);
      out << in.rdbuf();
    }
  }
  audio_core::g_decoder_library_hidden_for_tests = true;
  // The length has to be known to check the range, so here the missing library already stops the
  // planning.
  auto unplanned = plan_clip(ClipRequest{chained, 1000, 5000, 1.0}, f.out_dir(), temp_clip_name());
  audio_core::g_decoder_library_hidden_for_tests = false;
  ASSERT_FALSE(unplanned);
  EXPECT_TRUE(unplanned.error().decoder_missing);
  EXPECT_EQ(unplanned.error().display(),
            "デコーダーライブラリを読み込めません: FFmpeg could not be loaded: libavutil.so.57: hidden by the test");
}

TEST(ClipWrite, CancelLeavesNoFile) {
  // Speed 1 takes the byte copy and speed 2 the resampler, so both ways of writing have to look at
  // the flag.
  for (const double speed : {1.0, 2.0}) {
    SCOPED_TRACE(speed);
    Fixture f;
    WavSpec spec;
    spec.frames = 100000;
    const fs::path src = write_wav(f.tmp / "src.wav", spec);
    const ClipPlan plan = f.plan(src, 0, 100000, speed);
    // Raised before the write starts, so the clip is given up at the first look at the flag,
    // whenever that comes.
    f.cancel = true;
    auto outcome = f.write(plan);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().display(), "キャンセルしました");
    EXPECT_EQ(f.files_in_out(), 0u);
  }
}

// Asks the file system by trying: O_TMPFILE opens a file without a name in the folder, and closing
// it makes it vanish. Not every file system supports this, and any failure to open counts as no.
bool holds_unnamed_files(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A process killed while it writes a clip leaves no partial file in the
// destination, and the clips it finished before are whole.
TEST(ClipWrite, AKillWhileWritingLeavesOnlyWholeClips) {
  Fixture f;
  WavSpec long_enough;
  long_enough.frames = 100'000;
  const fs::path src = write_wav(f.tmp / "src.wav", long_enough);
  const ClipPlan first = f.plan(src, 0, 5000, 1.0);
  const ClipPlan second = f.plan(src, 1000, 40000, 1.0);
  const ClipPlan resampled = f.plan(src, 0, 40000, 1.5);
  // The second clip is a byte copy and the third is resampled, so a kill is tried in both ways of
  // writing.
  for (const ClipPlan* killed : {&second, &resampled}) {
    SCOPED_TRACE(killed->destination.string());
    // The first clip is written again in each round under the same name, so the folder is emptied
    // or the second round would meet its own earlier file.
    fs::remove_all(f.out_dir());
    (void)f.out_dir();
    // The child works on copies of the plans and the fixture, but on the same folder on disk,
    // which the parent examines afterwards.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves through _exit, which runs no destructors, so it cannot remove the
      // temporary folder the parent still needs. Code 2 means that the first clip failed, 3 that
      // the second write came back without the kill.
      if (!f.write(first)) ::_exit(2);
      (void)f.write(*killed, [](double) { ::raise(SIGKILL); });
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // SIGKILL cannot be caught, so no cleanup in the child can have tidied the folder. If the
    // child exited by itself, the message shows its code, 2 or 3.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(f.out_dir())) names.push_back(e.path().filename().string());
    // Comparing the whole list also catches leftovers under any other name, not just a .part file.
    ASSERT_EQ(names, std::vector<std::string>{first.destination.filename().string()});
    // Whole: the RIFF size and the data chunk agree with the file and the plan.
    const std::string bytes = read_bytes(first.destination);
    // Guards the read of the RIFF size at offset 4, which needs the bytes to be there.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(le32_at(bytes, 4) + 8u, bytes.size());
    auto info = audio_core::parse_audio_file(first.destination);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->total_samples, first.frames);
  }
}

TEST(ClipWrite, NeverOverwritesAndKeepsOthersFiles) {
  Fixture f;
  const fs::path src = write_wav(f.tmp / "src.wav", WavSpec{});
  {
    // Someone's file already has the name a named temporary would take: it
    // stays. Where the folder holds unnamed files the clip needs no such name
    // and is written; where it does not, the clip is refused.
    const ClipPlan plan = f.plan(src, 0, 500, 1.0);
    const fs::path temp = plan.destination.string() + ".part";
    std::ofstream(temp) << "theirs";
    auto outcome = f.write(plan);
    // The same probe decides which outcome is right on this file system, so the test holds on both
    // kinds.
    if (holds_unnamed_files(f.out_dir())) {
      ASSERT_TRUE(outcome) << outcome.error().display();
      EXPECT_TRUE(fs::exists(plan.destination));
      // Removed so that the folder holds no clip from this part when the next one starts.
      fs::remove(plan.destination);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_TRUE(outcome.error().already_exists());
      EXPECT_EQ(outcome.error().display(),
                "ファイルを書き込めません: 同名のファイルが既にあります: " + temp.string());
      EXPECT_FALSE(fs::exists(plan.destination));
    }
    // Whichever way it went, the other file keeps its content: it is neither overwritten nor taken
    // for a leftover.
    EXPECT_EQ(read_bytes(temp), "theirs");
    fs::remove(temp);
  }
  {
    // A file of the clip's name appears while the clip is written.
    const ClipPlan plan = f.plan(src, 0, 500, 1.0);
    bool made = false;
    // The progress callback runs after planning found the name free and before the clip gets it.
    // Putting the file there at that moment shows that the last step itself refuses an existing
    // name and does not rely on the earlier check.
    auto outcome = f.write(plan, [&](double) {
      // Written on the first call only, so later progress calls do not touch the file again.
      if (!made) std::ofstream(plan.destination) << "theirs";
      made = true;
    });
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().already_exists());
    EXPECT_EQ(outcome.error().display(), "ファイルを書き込めません: 同名のファイルが既にあります");
    // The other file is unchanged, and the clip's own data is given up rather than put in its
    // place.
    EXPECT_EQ(read_bytes(plan.destination), "theirs");
    EXPECT_FALSE(fs::exists(fs::path(plan.destination.string() + ".part")));
  }
}

}  // namespace
}  // namespace orvane::domain::export_files
