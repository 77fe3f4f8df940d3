// Clip planning: the request checks, the output format and length, the 4 GB
// limit and the clip's file name.
#include "domain_export/clip_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "audio_core/probe.h"
#include "clip_fixtures.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
using testing::WavSpec;
using testing::write_wav;

// The build has to define this macro as the path of the folder with the sample sounds.
const fs::path kFixtures = ORVANE_AUDIO_FIXTURES;

TEST(ClipPlan, RefusesBadRequestsAndAcceptsTheEdges) {
  orvane::testing::TempDir tmp;
  // A default WavSpec gives 1000 frames of 16-bit stereo at 44.1 kHz, so 4 bytes a frame. The
  // cases below change only the fields they are about.
  const fs::path wav = write_wav(tmp / "door slam.wav", WavSpec{});
  {
    WavSpec zero;
    zero.channels = 0;
    write_wav(tmp / "zero.wav", zero);
    WavSpec mulaw;
    mulaw.tag = 7;
    mulaw.bits = 8;
    write_wav(tmp / "mulaw.wav", mulaw);
    WavSpec short_data;
    short_data.declared_data = 4000 * 4;  // declares 4000 frames, holds 1000
    // 1000 frames at 8 kHz last 0.125 s, while the same 1000 frames in cut.wav at 44.1 kHz last
    // about 0.023 s. That is why short.wav gets as far as the range check and cut.wav is refused
    // as a read error.
    short_data.rate = 8000;               // an eighth of a second: enough to be taken
    write_wav(tmp / "short.wav", short_data);
    WavSpec cut;
    cut.declared_data = 4000 * 4;  // holds 1000 frames at 44.1 kHz: under a tenth of a second
    write_wav(tmp / "cut.wav", cut);
    std::ofstream(tmp / "notes.wav") << "not a sound";
  }
  // NaN compares false with everything, so a check that only asks whether the speed is below the
  // minimum or above the maximum would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    fs::path source;
    std::uint64_t start, end;
    double speed;
    // The kind is what callers can branch on, and display() is the wording for the user. A case
    // with an empty display checks the kind alone.
    std::optional<ClipExportError::Kind> kind;  // none: planned
    std::string display;                        // checked when not empty
  };
  const Case cases[] = {
      {"speed 0.25", wav, 0, 500, 0.25, {}, ""},
      {"speed 4.0", wav, 0, 500, 4.0, {}, ""},
      {"speed 0.24", wav, 0, 500, 0.24, ClipExportError::Kind::Request,
       "再生スピードが範囲外です (24%)"},
      {"speed 4.01", wav, 0, 500, 4.01, ClipExportError::Kind::Request,
       "再生スピードが範囲外です (401%)"},
      {"speed NaN", wav, 0, 500, nan, ClipExportError::Kind::Request, ""},
      {"start = end", wav, 300, 300, 1.0, ClipExportError::Kind::Request, "選択範囲が空です"},
      {"start past the frames present", tmp / "short.wav", 1200, 3000, 1.0,
       ClipExportError::Kind::Request, "選択範囲がファイルの外です"},
      {"0 channels", tmp / "zero.wav", 0, 10, 1.0, ClipExportError::Kind::Format, ""},
      {"µ-law is not linear PCM", tmp / "mulaw.wav", 0, 10, 1.0, ClipExportError::Kind::Format,
       "この形式は切り出せません (未対応フォーマット: AudioFormat 0x0007 は未対応です)"},
      // A source moved away or unplugged is not there, whatever its format.
      {"no such file", tmp / "missing.wav", 0, 10, 1.0, ClipExportError::Kind::Request,
       "ファイルが見つかりません: " + (tmp / "missing.wav").string()},
      {"its folder gone", tmp / "gone" / "door.wav", 0, 10, 1.0, ClipExportError::Kind::Request,
       "ファイルが見つかりません: " + (tmp / "gone" / "door.wav").string()},
      {"a folder", tmp.path(), 0, 10, 1.0, ClipExportError::Kind::Request,
       "ファイルではありません: " + tmp.path().string()},
      {"a file that is no sound", tmp / "notes.wav", 0, 10, 1.0, ClipExportError::Kind::Format,
       "この形式は切り出せません (ヘッダを読めません)"},
      // As the scan and Scratch refuse it, not as a range past its audio.
      {"cut off with too little audio left", tmp / "cut.wav", 0, 500, 1.0, ClipExportError::Kind::Read,
       "音声を読み込めません: 途中で切れていて読める音が短すぎる"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The tag is fixed, so a plan's file name depends only on the source, the range and the rate.
    auto plan = plan_clip(ClipRequest{c.source, c.start, c.end, c.speed}, tmp.path(), "1a2b3c4d");
    if (!c.kind) {
      ASSERT_TRUE(plan) << plan.error().display();
      continue;
    }
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().kind, *c.kind);
    if (!c.display.empty()) {
      EXPECT_EQ(plan.error().display(), c.display);
    }
  }

  // The format check itself, for a header that claims no channels.
  audio_core::AudioFileInfo info = *audio_core::parse_audio_file(wav);
  // Only the channel count is changed in an otherwise valid header, so the refusal can come from
  // nothing else. The table checks just the kind for zero.wav, and the wording is checked here.
  info.channels = 0;
  auto zero = plan_clip_from_info(ClipRequest{wav, 0, 10, 1.0}, info, tmp.path(), "t");
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().display(), "この形式は切り出せません (0ch / 44100Hz)");
}

TEST(ClipPlan, ClampsToTheFramesPresentAndRefusesAnExistingDestination) {
  orvane::testing::TempDir tmp;
  WavSpec spec;
  spec.frames = 10000;  // over a tenth of a second: enough to be taken
  // The header claims 40000 frames and the file holds 10000. The range from 100 to 30000 lies
  // inside the claim but runs past the audio, so its end is cut to 10000 and 9900 frames remain.
  spec.declared_data = 40000 * 4;
  const fs::path wav = write_wav(tmp / "short.wav", spec);
  auto plan = plan_clip(ClipRequest{wav, 100, 30000, 1.0}, tmp.path(), "abcd0123");
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_EQ(plan->end, 10000u);
  EXPECT_EQ(plan->frames, 9900u);
  EXPECT_FALSE(plan->compressed);
  EXPECT_FALSE(plan->aiff);
  EXPECT_EQ(plan->output_rate, 44100u);

  // The same range and tag give the same name again, so the second plan meets this file. Planning
  // looks at the disk and refuses before any audio is written.
  std::ofstream(plan->destination) << "someone else's";
  auto again = plan_clip(ClipRequest{wav, 100, 30000, 1.0}, tmp.path(), "abcd0123");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().already_exists());
  EXPECT_EQ(again.error().display(), "ファイルを書き込めません: 同名のファイルが既にあります");
}

// The frames present are counted at the file's block align: at bits / 8 a
// file of 16-bit samples in 24-bit containers would seem half as long again,
// and a range past its end would be planned and then fail while writing.
TEST(ClipPlan, CountsTheFramesPresentAtTheFilesBlockAlign) {
  struct Case {
    const char* what;
    std::uint16_t channels, bits, container;
    // Expected bytes for one frame: channels times container, not channels times bits / 8. For
    // 16-bit stereo in 3-byte containers that is 6, not 4.
    std::uint64_t frame_bytes;
  };
  const Case cases[] = {
      {"16-bit stereo in 24-bit containers", 2, 16, 3, 6},
      {"24-bit mono in 32-bit containers", 1, 24, 4, 4},
      {"24-bit stereo in 32-bit containers", 2, 24, 4, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    orvane::testing::TempDir tmp;
    WavSpec spec;
    spec.channels = c.channels;
    spec.bits = c.bits;
    spec.container = c.container;
    spec.frames = 1000;
    spec.rate = 8000;               // an eighth of a second: enough to be taken
    // 32000 bytes are declared, while the files hold 6000, 4000 and 8000 bytes of audio. The frame
    // count has to come from the bytes present divided by the block align.
    spec.declared_data = 4000 * 8;  // more than the file holds
    const fs::path wav = write_wav(tmp / "src.wav", spec);
    auto plan = plan_clip(ClipRequest{wav, 100, 3000, 1.0}, tmp.path(), "abcd0123");
    ASSERT_TRUE(plan) << plan.error().display();
    EXPECT_EQ(uncompressed_bytes_per_frame(plan->info), c.frame_bytes);
    EXPECT_EQ(plan->end, 1000u);
    EXPECT_EQ(plan->frames, 900u);
    // Frame 1000 is the first one past the end, as frames count from 0. Counted at 4 bytes a
    // frame, the 6000 bytes of the first case would seem to hold 1500 frames and this range would
    // be accepted.
    auto outside = plan_clip(ClipRequest{wav, 1000, 1500, 1.0}, tmp.path(), "abcd0123");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().display(), "選択範囲がファイルの外です");
  }
}

TEST(ClipPlan, CompressedSourcesBecome48kHz24BitWav) {
  orvane::testing::TempDir tmp;
  const fs::path mp3 = kFixtures / "mp3_cbr_128_gapless.mp3";
  const auto info = audio_core::parse_audio_file(mp3);
  ASSERT_TRUE(info);
  // The expected length below is worked out from 44.1 kHz, so the test stops here if the sample
  // has another rate.
  ASSERT_EQ(info->sample_rate, 44100u);
  const std::uint64_t n = 30000;
  auto plan = plan_clip(ClipRequest{mp3, 1000, 1000 + n, 1.0}, tmp.path(), "1a2b3c4d");
  ASSERT_TRUE(plan) << plan.error().display();
  EXPECT_TRUE(plan->compressed);
  EXPECT_EQ(plan->output_rate, 48000u);
  // The plan counts frames at the output rate, not the source's: 30000 * 48000 / 44100 = 32653.06,
  // which rounds to 32653.
  EXPECT_EQ(plan->frames, static_cast<std::uint64_t>(std::llround(n * 48000.0 / 44100.0)));
  EXPECT_EQ(plan->destination.extension(), ".wav");
}

TEST(ClipPlan, DataSizeLimit) {
  orvane::testing::TempDir tmp;
  // The header data is made by hand and big.wav is never created, because plan_clip_from_info
  // decides the size from these fields. With 8-bit mono a frame is one byte, so frame counts are
  // also byte counts.
  audio_core::AudioFileInfo info;
  info.format_type = "wav";
  info.encoding = "pcm";
  info.sample_rate = 48000;
  info.channels = 1;
  info.bit_depth = 8;
  info.total_samples = 5'000'000'000ULL;
  info.data_size = 5'000'000'000ULL;
  info.data_offset = 44;
  const fs::path src = tmp / "big.wav";
  // 4294963199 bytes is the largest data size accepted, 4097 below 2^32, and one frame more is
  // refused. The sound has 5,000,000,000 frames, so neither range is cut to the file's end first.
  auto fits = plan_clip_from_info(ClipRequest{src, 0, 4294963199ULL, 1.0}, info, tmp.path(), "t");
  EXPECT_TRUE(fits);
  auto over = plan_clip_from_info(ClipRequest{src, 0, 4294963200ULL, 1.0}, info, tmp.path(), "t");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ClipExportError::Kind::TooLarge);
}

TEST(ClipPlan, FileNames) {
  struct Case {
    const char* source;
    std::uint64_t start, end;
    std::uint32_t rate;
    const char* ext;
    std::string want;
  };
  // Ten characters over the 60 that a name keeps from its source.
  const std::string seventy(70, 'a');
  // Times are frames divided by rate: 60000 / 48000 = 1.25 s gives 0m01.250s, and 3132000 / 48000
  // = 65.25 s gives 1m05.250s. Characters such as : and ? become _, dots at the end of the stem
  // are dropped, and a stem with nothing left becomes clip. One frame at 48 kHz is about 0.02 ms,
  // yet its end is shown as 0m00.001s.
  const Case cases[] = {
      {"/x/door slam.wav", 60000, 144000, 48000, "wav",
       "door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav"},
      {"/x/CON.wav", 0, 48000, 48000, "wav", "CON [0m00.000s-0m01.000s] 1a2b3c4d.wav"},
      {"/x/take...wav", 0, 3132000, 48000, "wav", "take [0m00.000s-1m05.250s] 1a2b3c4d.wav"},
      {"/x/a:b?.aiff", 0, 1, 1000, "aiff", "a_b_ [0m00.000s-0m00.001s] 1a2b3c4d.aiff"},
      {"/x/..", 0, 1, 1000, "wav", "clip [0m00.000s-0m00.001s] 1a2b3c4d.wav"},
      {"/x/.hidden", 0, 1, 1000, "wav", ".hidden [0m00.000s-0m00.001s] 1a2b3c4d.wav"},
      // Its end is the sound's length, which is never none for a sound of any frames.
      {"/x/one sample.wav", 0, 1, 48000, "wav", "one sample [0m00.000s-0m00.001s] 1a2b3c4d.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(clip_file_name(c.source, c.start, c.end, c.rate, "1a2b3c4d", c.ext), c.want);
  }
  const std::string long_name = clip_file_name("/x/" + seventy + ".wav", 0, 1, 1000, "t", "wav");
  EXPECT_EQ(long_name, std::string(60, 'a') + " [0m00.000s-0m00.001s] t.wav");

  // A generated tag has to keep the eight lowercase hex digits that is_partial_clip_name asks for,
  // or the sweep would not recognise a partial clip named with it.
  const std::string tag = temp_clip_name();
  EXPECT_EQ(tag.size(), 8u);
  EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ClipPlan, OutputFramesAtSpeed) {
  EXPECT_EQ(output_frames_at_speed(200000, 48000, 2.0, 48000), 100000u);
  EXPECT_EQ(output_frames_at_speed(12345, 48000, 1.0, 48000), 12345u);
  EXPECT_EQ(output_frames_at_speed(44100, 44100, 1.0, 48000), 48000u);
  // The speed is applied to the rate in hundredths of a hertz: 44100 * 1.0001 * 100 = 4410441,
  // against 4410000 for the output. 1000 frames give 999.9, which rounds to 1000.
  EXPECT_EQ(output_frames_at_speed(1000, 44100, 1.0001, 44100),
            static_cast<std::uint64_t>(std::llround(4410000.0 * 1000 / 4410441.0)));
}

}  // namespace
}  // namespace orvane::domain::export_files
