// The compressed reader against fixtures made from one 44100-frame stereo WAV:
// gapless lengths, alignment with the source, exact seeks, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "audio_core/compressed_reader.h"
#include "audio_core/probe.h"
#include "decode/gapless_trim.h"
#include "read/file_source.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "test_wav.h"

namespace orvane::audio_core {
namespace {

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

// The length is left unknown so that the reader relies on the stream's own.
AudioFileInfo info_for(const std::string& type, std::uint16_t channels = 2,
                       std::uint32_t rate = 44100) {
  AudioFileInfo info;
  info.format_type = type;
  info.channels = channels;
  info.sample_rate = rate;
  return info;
}

CompressedReader open_or_die(const std::string& file, const std::string& type) {
  auto r = open_compressed_reader(kFixtures / file, info_for(type));
  EXPECT_TRUE(r) << file << ": " << (r ? "" : r.error().display());
  return std::move(*r);
}

std::vector<float> read_all(CompressedReader& r, std::size_t block_frames = 1000) {
  std::vector<float> all, buf(block_frames * r.channels());
  for (;;) {
    auto n = read_compressed_frames(r, buf.data(), buf.size());
    EXPECT_TRUE(n);
    if (!n || *n == 0) break;
    all.insert(all.end(), buf.begin(),
               buf.begin() + static_cast<std::ptrdiff_t>(*n * r.channels()));
  }
  return all;
}

double rms_difference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  return std::sqrt(sum / double(n));
}

struct Alignment {
  double lag = 0;         // frames `got` lags behind `source`, to a fraction
  double similarity = 0;  // normalised correlation at the best whole lag
};

// Where the decoded left channel sits against the source: the cross-
// correlation's peak over ±16 frames, refined by a parabola through its
// neighbours. Lossy coding changes the samples, not their positions, so a
// decoder off by one frame shows a lag near 1 whatever the encoder version.
Alignment align(const std::vector<float>& got, const std::vector<float>& source) {
  constexpr int kMaxLag = 16;
  const std::size_t frames = std::min(got.size(), source.size()) / 2;
  const std::size_t from = kMaxLag + 1, to = frames - kMaxLag - 1;
  auto correlation = [&](int lag) {
    double sum = 0;
    for (std::size_t f = from; f < to; ++f) {
      sum += double(got[f * 2]) * source[static_cast<std::size_t>(std::ptrdiff_t(f) - lag) * 2];
    }
    return sum;
  };
  double energy_got = 0, energy_source = 0;
  for (std::size_t f = from; f < to; ++f) {
    energy_got += double(got[f * 2]) * got[f * 2];
    energy_source += double(source[f * 2]) * source[f * 2];
  }
  int best = -kMaxLag + 1;
  for (int lag = -kMaxLag + 1; lag < kMaxLag; ++lag) {
    if (correlation(lag) > correlation(best)) best = lag;
  }
  const double left = correlation(best - 1), mid = correlation(best), right = correlation(best + 1);
  const double curve = left - 2 * mid + right;
  Alignment a;
  a.lag = best + (curve != 0 ? 0.5 * (left - right) / curve : 0.0);
  a.similarity = mid / std::sqrt(energy_got * energy_source);
  return a;
}

TEST(CompressedReader, GaplessFilesKeepExactlyTheSourceFrames) {
  // The source WAV has 44100 frames; the MP3 and M4A carry encoder delay and
  // padding that must come off both ends, and what is left must line up with
  // the source frame for frame.
  auto wav = open_or_die("wav_16_44100_stereo.wav", "wav");
  const auto source = read_all(wav);
  ASSERT_EQ(source.size(), 44100u * 2);
  struct Case {
    const char* file;
    const char* type;
    bool lossless;
  };
  const Case cases[] = {
      {"mp3_cbr_128_gapless.mp3", "mp3", false},  {"mp3_vbr_v2_gapless.mp3", "mp3", false},
      {"mp3_ffmpeg_vbr.mp3", "mp3", false},       {"m4a_aac_44100_stereo.m4a", "m4a", false},
      {"flac_16_44100_stereo.flac", "flac", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = open_or_die(c.file, c.type);
    EXPECT_EQ(r.playable_frames_for_tests(), 44100u);
    const auto got = read_all(r, 777);
    EXPECT_EQ(got.size(), 44100u * 2);
    EXPECT_EQ(r.frames_emitted(), 44100u);
    if (c.lossless) {
      EXPECT_LT(rms_difference(got, source), 1e-6);
      continue;
    }
    const Alignment a = align(got, source);
    EXPECT_NEAR(a.lag, 0.0, 0.25) << "decoded audio is shifted against the source";
    EXPECT_GT(a.similarity, 0.95) << "decoded audio is not the source";
  }
}

TEST(CompressedReader, AlignmentCheckSeesAOneFrameShift) {
  // The check above must fail on a decoder that drops one frame too few or
  // too many, and pass the lossy decode itself.
  auto wav = open_or_die("wav_16_44100_stereo.wav", "wav");
  const auto source = read_all(wav);
  auto mp3 = open_or_die("mp3_cbr_128_gapless.mp3", "mp3");
  const auto decoded = read_all(mp3);
  for (const int shift : {-1, 1}) {
    SCOPED_TRACE(shift);
    std::vector<float> shifted(decoded.size(), 0.0f);
    for (std::size_t f = 0; f < decoded.size() / 2; ++f) {
      const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(f) - shift;
      if (from < 0 || static_cast<std::size_t>(from) >= decoded.size() / 2) continue;
      shifted[f * 2] = decoded[static_cast<std::size_t>(from) * 2];
      shifted[f * 2 + 1] = decoded[static_cast<std::size_t>(from) * 2 + 1];
    }
    EXPECT_NEAR(align(shifted, source).lag, double(shift), 0.25);
  }
}

TEST(CompressedReader, FilesWithoutGaplessInformation) {
  // An MP3 without a LAME tag is left untrimmed; raw ADTS loses the default
  // 2048-frame delay and reads on to the end of the stream.
  auto plain = open_or_die("mp3_cbr_128_plain.mp3", "mp3");
  EXPECT_EQ(plain.delay_frames(), 0u);
  EXPECT_EQ(read_all(plain).size() / 2, 46080u);
  // A length from the parse result is no cap: an estimate (a VBR file
  // without a VBR header) once cut two fifths of the sound.
  auto probed = parse_audio_file(kFixtures / "mp3_vbr_no_header.mp3");
  ASSERT_TRUE(probed);
  AudioFileInfo estimated = info_for("mp3");
  estimated.total_samples = probed->total_samples * 3 / 5;
  auto vbr = open_compressed_reader(kFixtures / "mp3_vbr_no_header.mp3", estimated);
  ASSERT_TRUE(vbr);
  EXPECT_EQ(read_all(*vbr).size() / 2, probed->total_samples);
  auto adts = open_or_die("aac_adts_44100_stereo.aac", "aac");
  EXPECT_EQ(adts.delay_frames(), 2048u);
  EXPECT_EQ(read_all(adts).size() / 2, 46080u - 2048u);
}

// A raw ADTS stream's length is the count of its own frames, whatever length
// the catalogue stored for it (a stale one, or an estimate from its bit rate).
TEST(CompressedReader, ARawAacStreamIsAsLongAsItsFramesWhateverLengthWasStored) {
  for (std::uint64_t stored : {std::uint64_t{0}, std::uint64_t{10000}, std::uint64_t{44100}, std::uint64_t{200000}}) {
    SCOPED_TRACE(stored);
    AudioFileInfo info = info_for("aac");
    info.total_samples = stored;
    auto adts = open_compressed_reader(kFixtures / "aac_adts_44100_stereo.aac", info);
    ASSERT_TRUE(adts) << adts.error().display();
    EXPECT_EQ(adts->total_frames(), 46080u);
    EXPECT_EQ(adts->playable_frames_for_tests(), 46080u - 2048u);
  }
}

// A file that opens but cannot be read (a failing disk) is warned of once and
// decoded with the trim a file without gapless information gets.
TEST(CompressedReader, AGaplessReadThatFailsIsWarnedOfAndTakesTheDefaultTrim) {
  struct Case {
    const char* file;
    const char* type;
    std::uint64_t delay;
    const char* warning;
  };
  const Case cases[] = {
      {"mp3_cbr_128_gapless.mp3", "mp3", 0, "MP3 ギャップレス情報の読み込みに失敗: Input/output error"},
      {"aac_adts_44100_stereo.aac", "aac", 2048, "AAC/M4A ギャップレス情報の読み込みに失敗: Input/output error"},
      {"m4a_aac_44100_stereo.m4a", "m4a", 2048, "AAC/M4A ギャップレス情報の読み込みに失敗: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    orvane::testing::LogCapture log;
    g_read_errno_for_tests = EIO;
    auto trim = decode::read_gapless_trim(kFixtures / c.file, c.type);
    g_read_errno_for_tests = 0;
    ASSERT_TRUE(trim) << trim.error().message();
    EXPECT_EQ(trim->delay_frames, c.delay);
    EXPECT_EQ(trim->end_padding, 0u);
    EXPECT_EQ(log.count(std::string("audio_core::decoder::compressed_reader: ") + c.warning), 1u) << log.text();
  }
}

TEST(CompressedReader, SeeksLandExactlyOnTheFrame) {
  // The decoder starts where the probe found the first frame: behind an ID3
  // tag and junk, seeks still land on the right frame.
  orvane::testing::TempDir dir;
  const auto behind_junk = dir / "junk.mp3";
  const std::string empty_id3_tag("ID3\x03\0\0\0\0\0\0", 10);
  orvane::testing::write_text(behind_junk,
                              empty_id3_tag + std::string(512, '\0') +
                                  orvane::testing::read_text(kFixtures / "mp3_vbr_v2_gapless.mp3"));
  struct Case {
    std::string file;
    const char* type;
  };
  const Case cases[] = {
      {"mp3_cbr_128_gapless.mp3", "mp3"},     {"mp3_vbr_v2_gapless.mp3", "mp3"},
      {"m4a_aac_44100_stereo.m4a", "m4a"},    {"flac_16_44100_stereo.flac", "flac"},
      {"ogg_vorbis_44100_stereo.ogg", "ogg"}, {behind_junk.string(), "mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto whole = open_or_die(c.file, c.type);
    const auto all = read_all(whole);
    auto r = open_or_die(c.file, c.type);
    for (std::int64_t target : {30001, 5, 0, 12345, 40000}) {
      SCOPED_TRACE(target);
      auto at = seek_to_frame(r, target);
      ASSERT_TRUE(at);
      EXPECT_EQ(*at, static_cast<std::uint64_t>(target));
      std::vector<float> buf(1500 * 2);
      auto n = read_compressed_frames(r, buf.data(), buf.size());
      ASSERT_TRUE(n);
      ASSERT_EQ(*n, 1500u);
      double worst = 0;
      for (std::size_t i = 0; i < buf.size(); ++i) {
        worst = std::max(worst,
                         double(std::abs(buf[i] - all[static_cast<std::size_t>(target) * 2 + i])));
      }
      EXPECT_LT(worst, 1e-4);
    }
  }
}

TEST(CompressedReader, SeekClampsToThePlayableRange) {
  auto r = open_or_die("mp3_cbr_128_gapless.mp3", "mp3");
  auto before = seek_to_frame(r, -5);
  ASSERT_TRUE(before);
  EXPECT_EQ(*before, 0u);
  auto beyond = seek_to_frame(r, 1'000'000);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(*beyond, 44100u);
  float buf[64];
  auto n = read_compressed_frames(r, buf, 64);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

TEST(CompressedReader, AFailedSeekReportsWhereReadingGoesOn) {
  // The file is cut short after opening: the seek cannot reach its target and
  // must not claim it.
  testing::TempDir dir;
  const auto file = dir / "cut.wav";
  test::write_wav(file, 30 * 44100);
  auto r = open_compressed_reader(file, info_for("wav"));
  ASSERT_TRUE(r);
  std::filesystem::resize_file(file, 0);
  auto at = seek_to_frame(*r, 25 * 44100);
  if (at) {
    EXPECT_LT(*at, 25u * 44100);
    EXPECT_EQ(r->frames_emitted(), *at);
  } else {
    EXPECT_EQ(at.error().message.rfind("seek error: ", 0), 0u);
  }
}

TEST(CompressedReader, ReportsOpenErrors) {
  testing::TempDir dir;
  testing::write_text(dir / "noise.mp3", std::string(4096, '\x01'));
  auto missing = open_compressed_reader(dir / "absent.flac", info_for("flac"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CompressedReadError::Kind::Io);
  auto missing_mp3 = open_compressed_reader(dir / "absent.mp3", info_for("mp3"));
  ASSERT_FALSE(missing_mp3);
  EXPECT_EQ(missing_mp3.error().kind, CompressedReadError::Kind::Io);
  auto noise = open_compressed_reader(dir / "noise.mp3", info_for("mp3"));
  ASSERT_FALSE(noise);
  EXPECT_EQ(noise.error().message.rfind("probe error: ", 0), 0u) << noise.error().message;
}

TEST(CompressedReader, ATrackWithoutARateIsRefusedWithAnExplanation) {
  // The AAC configuration names a reserved rate index and the sample
  // description gives 0. The probe still finds a rate (the media header's
  // time scale); whatever the decoder library then makes of the track, a
  // refusal must say why, never end in an empty "decoder error: ".
  testing::TempDir dir;
  std::string bytes = testing::read_text(kFixtures / "m4a_aac_44100_stereo.m4a");
  const std::size_t asc = bytes.find(std::string("\x12\x10\x56\xE5", 4));
  ASSERT_NE(asc, std::string::npos);
  bytes[asc] = '\x16';
  bytes[asc + 1] = '\x90';
  // The sample description's own rate (16.16 fixed point).
  const std::size_t entry = bytes.find("mp4a");
  ASSERT_NE(entry, std::string::npos);
  bytes.replace(entry + 4 + 24, 4, std::string(4, '\0'));
  testing::write_text(dir / "no_rate.m4a", bytes);
  auto probed = parse_audio_file(dir / "no_rate.m4a");
  ASSERT_TRUE(probed) << parse_error_display(probed.error());
  EXPECT_EQ(probed->sample_rate, 44100u);
  for (const AudioFileInfo& info : {*probed, info_for("m4a", 2, 0)}) {
    SCOPED_TRACE(info.sample_rate);
    auto reader = open_compressed_reader(dir / "no_rate.m4a", info);
    if (reader) continue;
    const std::string& text = reader.error().message;
    const std::size_t colon = text.find(": ");
    ASSERT_NE(colon, std::string::npos) << text;
    EXPECT_GT(text.size(), colon + 2) << "nothing after the prefix: " << text;
  }
}

TEST(CompressedReader, TakesTheChannelCountFromTheTrackLayout) {
  // The parse result claims two channels; the track's layout says one.
  auto r =
      open_compressed_reader(kFixtures / "flac_24_48000_mono.flac", info_for("flac", 2, 48000));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->channels(), 1u);
  EXPECT_EQ(read_all(*r).size(), 48000u);
}

}  // namespace
}  // namespace orvane::audio_core
