// Dispatch by first bytes and the parse results of real files made by sox,
// ffmpeg, lame, flac and oggenc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "audio_core/cut_off.h"
#include "audio_core/probe.h"
#include "audio_core/stream_damage.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

TEST(Probe, RefusesWhatItCannotRead) {
  orvane::testing::TempDir dir;
  struct Case {
    const char* name;
    Bytes bytes;
    AudioParseErrorKind kind;
    const char* detail;
  };
  const Case cases[] = {
      {"shorter than 12 bytes", "RIFF1234", AudioParseErrorKind::Io, nullptr},
      {"plain text", Bytes(500, 'x'), AudioParseErrorKind::InvalidHeader,
       "未対応のファイルフォーマットです"},
      {"avi is not offered to the compressed probe", "RIFF" + le32(100) + "AVI " + zeros(100),
       AudioParseErrorKind::InvalidHeader, "WAVEフォーマットではありません"},
      {"FORM that is not AIFF", "FORM" + le32(100) + "8SVX" + zeros(100),
       AudioParseErrorKind::InvalidHeader, "AIFF/AIFCフォーマットではありません"},
      {"ogg opus", "OggS" + zeros(24) + "OpusHead" + zeros(100), AudioParseErrorKind::Unsupported,
       "Ogg Opus は現在サポートされていません"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_audio_file(write_file(dir, "f", c.bytes));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind);
    if (c.detail) {
      EXPECT_EQ(got.error().detail, c.detail);
    }
  }
  auto missing = parse_audio_file(dir / "nope.wav");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, AudioParseErrorKind::Io);
  EXPECT_EQ(missing.error().os_error, std::errc::no_such_file_or_directory);
  // Without a writer, a blocking open of a FIFO would never return.
  ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
  const std::pair<const char*, std::filesystem::path> not_files[] = {{"fifo", dir / "pipe.wav"}, {"folder", dir.path()}};
  for (const auto& [name, path] : not_files) {
    SCOPED_TRACE(name);
    auto got = parse_audio_file(path);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, AudioParseErrorKind::Io);
  }
}

// Files that damage or malice made, each read within its own bytes (the
// sanitizers' build tells a read past them) and judged as what it holds.
TEST(Probe, HostileFilesAreReadWithinTheirBytes) {
  const std::filesystem::path kept = std::filesystem::path(ORVANE_SOURCE_DIR) / "tests/fixtures/audio";
  struct Case {
    const char* name;
    bool too_little;  // read, and refused as cut off with too little audio
  };
  // Header pages, then two pages the end cuts: the one further back claims
  // more than the file holds after it.
  const Case cases[] = {{"ogg-tail-overread.ogg", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = parse_audio_file(kept / c.name);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(too_little_audio(*info), c.too_little);
    EXPECT_EQ(audio_damage(kept / c.name, *info), AudioDamage::None);
  }
}

TEST(Probe, FileFactsComeFromTheOpenFile) {
  orvane::testing::TempDir dir;
  const Bytes wav = wav_file({fmt_chunk(1, 1, 8000, 16), data_chunk(zeros(16))});
  const auto path = write_file(dir, "a.wav", wav);
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(
                                             std::chrono::sys_seconds(std::chrono::seconds(-100))));
  auto got = parse_audio_file(path);
  ASSERT_TRUE(got) << parse_error_display(got.error());
  EXPECT_EQ(got->file_size, wav.size());
  EXPECT_EQ(got->modified, 0u) << "times before 1970 give 0";
}

struct Expected {
  const char* file;
  const char* format;
  const char* encoding;
  std::uint32_t rate;
  std::uint16_t channels;
  std::uint16_t bits;
  std::uint64_t frames;
  bool little_endian;
};

TEST(Probe, ReadsEveryFixture) {
  const Expected cases[] = {
      {"wav_16_44100_stereo.wav", "wav", "pcm", 44100, 2, 16, 44100, true},
      {"wav_24_48000_mono.wav", "wav", "pcm", 48000, 1, 24, 48000, true},
      {"wav_32f_96000_stereo.wav", "wav", "float", 96000, 2, 32, 48000, true},
      {"wav_8u_8000_mono.wav", "wav", "pcm", 8000, 1, 8, 8000, true},
      {"wav_16_48000_6ch.wav", "wav", "pcm", 48000, 6, 16, 24000, true},
      {"aiff_16_44100_stereo.aiff", "aiff", "pcm", 44100, 2, 16, 44100, false},
      {"aiff_24_48000_mono.aiff", "aiff", "pcm", 48000, 1, 24, 48000, false},
      {"aifc_sowt_16_44100_stereo.aifc", "aifc", "pcm", 44100, 2, 16, 44100, true},
      {"flac_16_44100_stereo.flac", "flac", "flac", 44100, 2, 16, 44100, true},
      {"flac_24_48000_mono.flac", "flac", "flac", 48000, 1, 24, 48000, true},
      // LAME's delay and padding removed: exactly the source's length.
      {"mp3_cbr_128_gapless.mp3", "mp3", "mp3", 44100, 2, 0, 44100, true},
      {"mp3_vbr_v2_gapless.mp3", "mp3", "mp3", 44100, 2, 0, 44100, true},
      // The edit list's priming and padding removed.
      {"m4a_aac_44100_stereo.m4a", "m4a", "aac", 44100, 2, 0, 44100, true},
      {"ogg_vorbis_44100_stereo.ogg", "ogg", "vorbis", 44100, 2, 0, 44100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto got = parse_audio_file(kFixtures / c.file);
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_EQ(got->format_type, c.format);
    EXPECT_EQ(got->encoding, c.encoding);
    EXPECT_EQ(got->sample_rate, c.rate);
    EXPECT_EQ(got->channels, c.channels);
    EXPECT_EQ(got->bit_depth, c.bits);
    EXPECT_EQ(got->total_samples, c.frames);
    EXPECT_EQ(got->little_endian, c.little_endian);
    EXPECT_GT(got->bit_rate.value_or(0), 0u);
    EXPECT_NEAR(got->duration, static_cast<double>(c.frames) / c.rate, 1e-9);
  }
}

TEST(Probe, AdtsAndPlainMp3HaveNoRecordedGaplessTrim) {
  // A plain MP3 is left whole; raw ADTS loses AAC's usual 2048 frames of
  // priming, and the probe counts them off as the reader does.
  auto plain = parse_audio_file(kFixtures / "mp3_cbr_128_plain.mp3");
  ASSERT_TRUE(plain) << parse_error_display(plain.error());
  EXPECT_FALSE(plain->gapless);
  EXPECT_EQ(plain->total_samples, 46080u);
  auto adts = parse_audio_file(kFixtures / "aac_adts_44100_stereo.aac");
  ASSERT_TRUE(adts) << parse_error_display(adts.error());
  ASSERT_TRUE(adts->gapless);
  EXPECT_EQ(adts->gapless->delay, 2048u);
  EXPECT_EQ(adts->total_samples, 46080u - 2048u);
  auto gapless = parse_audio_file(kFixtures / "mp3_cbr_128_gapless.mp3");
  ASSERT_TRUE(gapless);
  ASSERT_TRUE(gapless->gapless);
  EXPECT_EQ(gapless->gapless->delay, 576u);
}

TEST(Probe, Mp3LengthFromTheVbrHeaderOrTheFramesThemselves) {
  // Twenty 1152-frame MPEG frames after the header frame; delay 576 and
  // padding 1000 come off. Without a frame count in the header the frames
  // are counted (a bit-rate estimate cut VBR files by up to 40%); with one or
  // more ID3 tags first, the same stream is found.
  orvane::testing::TempDir dir;
  Bytes audio;
  for (int i = 0; i < 20; ++i) audio += mp3_frame();
  const Bytes tag = id3_tag({id3_text("TIT2", "x")}, 3, 100);
  struct Case {
    const char* name;
    Bytes file;
    std::uint64_t want;
    bool gapless;
  };
  const Case cases[] = {
      {"frame count in the header", lame_frame(576, 1000, "LAME3.100", 20) + audio, 21464, true},
      {"no frame count: counted", lame_frame(576, 1000) + audio, 21464, true},
      {"no vbr header at all", audio, 23040, false},
      {"two id3 tags first", tag + id3_tag({}, 3, 4000) + lame_frame(576, 1000) + audio, 21464,
       true},
      {"one tag larger than the head", id3_tag({id3_text("TIT2", "x")}, 3, 200000) +
                                           lame_frame(576, 1000, "Lavc59.37") + audio,
       21464, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_audio_file(write_file(dir, "t.mp3", c.file));
    ASSERT_TRUE(got) << parse_error_display(got.error());
    EXPECT_EQ(got->total_samples, c.want);
    EXPECT_EQ(got->gapless.has_value(), c.gapless);
  }
}

TEST(Probe, Mp3BehindLeadingJunkIsFoundAndProbed) {
  orvane::testing::TempDir dir;
  const Bytes mp3 = orvane::testing::read_text(kFixtures / "mp3_cbr_128_plain.mp3");
  auto got =
      parse_audio_file(write_file(dir, "junk.mp3", Bytes("JUNKJUNKJUNKJUNK") + zeros(300) + mp3));
  ASSERT_TRUE(got) << parse_error_display(got.error());
  EXPECT_EQ(got->format_type, "mp3");
  EXPECT_EQ(got->sample_rate, 44100u);
}

TEST(Probe, OpusFixtureIsRefused) {
  auto got = parse_audio_file(kFixtures / "ogg_opus_48000_mono.opus");
  ASSERT_FALSE(got);
  EXPECT_EQ(parse_error_display(got.error()),
            "未対応フォーマット: Ogg Opus は現在サポートされていません");
}

}  // namespace
}  // namespace orvane::audio_core
