// The sound's length against what FFmpeg decodes, on files whose headers
// count less: the reader hands out as much, and a play sized by it plays it.
#include "audio_core/sound_length.h"

#include <gtest/gtest.h>

#include "audio_core/cut_off.h"
#include "audio_core/playback_decoder.h"
#include "audio_core/probe.h"
#include "support/stream_reads.h"
#include "test_support/cut_audio.h"
#include "test_support/damaged_audio.h"
#include "test_support/length_fixtures.h"

namespace orvane::audio_core {
namespace {

TEST(SoundLength, IsWhatDecodingTheWholeFileGives) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto info = parse_audio_file(f.path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    auto frames = sound_frames(f.path, *info);
    ASSERT_TRUE(frames) << frames.error().display();
    EXPECT_EQ(*frames, f.frames);
    EXPECT_EQ(testing::frames_read(f.path, *info), f.frames);
    // Asked again, the same file gives the same count.
    EXPECT_EQ(sound_frames(f.path, *info).value_or(0), f.frames);
  }
}

// `count` frames from `start` on, as the reader decodes them from the start.
std::vector<float> frames_from(const std::filesystem::path& path, const AudioFileInfo& info, std::uint64_t start,
                               std::size_t count) {
  auto reader = open_compressed_reader(path, info);
  EXPECT_TRUE(reader);
  if (!reader) return {};
  const std::size_t channels = reader->channels();
  std::vector<float> all, block(4096 * channels);
  while (all.size() < (start + count) * channels) {
    auto n = read_compressed_frames(*reader, block.data(), block.size());
    if (!n || *n == 0) break;
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n * channels));
  }
  if (all.size() < start * channels) return {};
  const std::size_t end = std::min(all.size(), (start + count) * channels);
  return {all.begin() + static_cast<std::ptrdiff_t>(start * channels), all.begin() + static_cast<std::ptrdiff_t>(end)};
}

// A play sought past what a header counts, or short of it, goes on from that
// very frame to the decoded end, in a take joined on (whose frames number
// from 0 again) and in chained or joined streams alike.
TEST(SoundLength, APlaySoughtPastTheHeadersCountHearsTheRightFrames) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::length_fixtures(dir, ORVANE_AUDIO_FIXTURES))
  for (const std::uint64_t target : {f.header + 4410, f.header / 2 + 4410}) {
    SCOPED_TRACE(f.name + std::string(" at ") + std::to_string(target));
    auto info = parse_audio_file(f.path);
    ASSERT_TRUE(info);
    auto source = open_playback_source(f.path, info->format_type);
    ASSERT_TRUE(source) << source.error().display();
    auto landed = seek_playback_source(*source, static_cast<std::int64_t>(target));
    ASSERT_TRUE(landed) << landed.error().display();
    EXPECT_EQ(*landed, target);
    const std::size_t channels = source->channels();
    std::vector<float> heard, block(4096 * channels);
    for (;;) {
      auto n = read_playback_frames(*source, block.data(), block.size());
      ASSERT_TRUE(n);
      if (*n == 0) break;
      heard.insert(heard.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(*n * channels));
    }
    EXPECT_EQ(heard.size() / channels, f.frames - target);
    const auto want = frames_from(f.path, *info, target, 1000);
    ASSERT_EQ(want.size(), 1000 * channels);
    ASSERT_GE(heard.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), heard.begin())) << "the frames at the target";
  }
}

// A raw AAC stream of a few frames is what is left after the usual priming,
// to the reader, the length and a play alike; the priming never takes its
// last frame (one, two and three frames all leave 1,024).
TEST(SoundLength, AShortAdtsStreamIsWhatIsLeftAfterItsPriming) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::adts_length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto info = parse_audio_file(f.path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->total_samples, f.frames);
    EXPECT_EQ(sound_frames(f.path, *info).value_or(0), f.frames);
    EXPECT_EQ(testing::frames_read(f.path, *info), f.frames);
    auto source = open_playback_source(f.path, info->format_type);
    ASSERT_TRUE(source) << source.error().display();
    std::vector<float> block(4096 * source->channels());
    std::uint64_t heard = 0;
    for (;;) {
      auto n = read_playback_frames(*source, block.data(), block.size());
      ASSERT_TRUE(n);
      if (*n == 0) break;
      heard += *n;
    }
    EXPECT_EQ(heard, f.frames) << "played";
  }
}

TEST(SoundLength, APcmFileIsAsLongAsTheDataItHolds) {
  orvane::testing::TempDir dir;
  const auto wav = std::filesystem::path(ORVANE_AUDIO_FIXTURES) / "wav_16_44100_stereo.wav";
  const std::string whole = orvane::testing::fixture_bytes(wav);
  auto full = parse_audio_file(wav);
  ASSERT_TRUE(full);
  struct Case {
    const char* name;
    std::size_t cut;  // bytes taken off the end
    std::uint64_t frames;
  };
  const Case cases[] = {{"whole", 0, full->total_samples}, {"its last 4,000 bytes gone", 4000, full->total_samples - 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::write_file(dir, "cut.wav", whole.substr(0, whole.size() - c.cut));
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(sound_frames(path, *info).value_or(0), c.frames);
  }
}

// An MP4 file cut short (a download or copy that stopped) is as long as the
// samples it holds, not as its header says: the probe, the reader and a play
// agree, and the probe says it is cut off.
TEST(SoundLength, AnMp4CutShortIsAsLongAsTheSamplesItHolds) {
  orvane::testing::TempDir dir;
  const auto m4a = std::filesystem::path(ORVANE_AUDIO_FIXTURES) / "m4a_aac_54437_frames_moov_first.m4a";
  const std::string whole = orvane::testing::fixture_bytes(m4a);
  struct Case {
    const char* name;
    std::size_t keep;  // bytes from the start
    std::uint64_t frames;
    bool cut_off;
  };
  const Case cases[] = {
      {"whole", whole.size(), 54437, false},
      {"its last 100 bytes gone", whole.size() - 100, 53248, true},
      {"its first 3,000 bytes", 3000, 5120, true},
      {"its first 1,500 bytes", 1500, 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::write_file(dir, "cut.m4a", whole.substr(0, c.keep));
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->total_samples, c.frames);
    EXPECT_EQ(info->stream_cut_off, c.cut_off);
    EXPECT_EQ(sound_frames(path, *info).value_or(0), c.frames);
    EXPECT_EQ(testing::frames_read(path, *info), c.frames) << "what the reader hands out";
  }
}

// The MP3 with its VBR header's byte count taken out (the flag cleared, the
// field dropped, the frame padded back to its length), as some encoders
// write it.
std::string without_vbr_byte_count(std::string mp3) {
  const std::size_t tag = mp3.find("Info");
  if (tag == std::string::npos || tag > 64) return {};
  mp3[tag + 7] = static_cast<char>(mp3[tag + 7] & ~0x02);
  mp3.erase(tag + 12, 4);
  mp3.insert(417 - 4, 4, '\0');  // the first frame's end (417 bytes at 128 kbit/s)
  return mp3;
}

// A FLAC file cut short is as long as the frames it holds whole, the last
// one too when the file ends right after it.
TEST(SoundLength, AFlacCutShortIsAsLongAsTheFramesItHoldsWhole) {
  orvane::testing::TempDir dir;
  const std::string flac = orvane::testing::fixture_bytes(std::filesystem::path(ORVANE_AUDIO_FIXTURES) /
                                                          "flac_16_44100_stereo.flac");
  const std::size_t third = orvane::testing::flac_frame_offset(flac, 2);
  ASSERT_LT(third, flac.size());
  struct Case {
    const char* name;
    std::size_t keep;
    std::uint64_t frames;
    bool too_little;
  };
  const Case cases[] = {
      {"two whole frames", third, 8192, false},
      {"two whole frames and part of the third", third + 100, 8192, false},
      {"the first frame and most of the second", third - 100, 4096, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::write_file(dir, "cut.flac", flac.substr(0, c.keep));
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_TRUE(info->stream_cut_off);
    EXPECT_EQ(info->total_samples, c.frames);
    EXPECT_EQ(too_little_audio(*info), c.too_little);
    EXPECT_EQ(sound_frames(path, *info).value_or(0), c.frames) << "what the reader decodes";
  }
}

// An MP3 or Ogg file cut short is as long as the whole frames (pages) it
// holds, not as its VBR header (or its last page) would have it: the probe,
// the reader and the sound's length agree, the probe says it is cut off, and
// a file cut with under a tenth of a second left falls under the one rule.
TEST(SoundLength, AnMp3OrOggCutShortIsAsLongAsWhatItHoldsWhole) {
  orvane::testing::TempDir dir;
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  const std::string cbr = orvane::testing::fixture_bytes(fixtures / "mp3_cbr_128_gapless.mp3");
  const std::string vbr = orvane::testing::fixture_bytes(fixtures / "mp3_vbr_v2_gapless.mp3");
  // Pages of under a tenth of a second each.
  const std::string ogg = orvane::testing::fixture_bytes(fixtures / "ogg_vorbis_short_pages.ogg");
  // The 128 kbit/s stream's VBR header frame and 19 audio frames whole, part of the next.
  const std::size_t cbr_half = 20 * 418 + 100;
  struct Case {
    const char* name;
    std::string bytes;
    bool cut_off;
    bool too_little;
    std::uint64_t frames;  // 0: as many as the reader hands out
  };
  const Case cases[] = {
      {"whole CBR", cbr, false, false, 44100},
      {"whole VBR", vbr, false, false, 44100},
      {"CBR, its VBR header frame cut", cbr.substr(0, 300), true, true, 0},
      {"CBR, four audio frames and part of a fifth", cbr.substr(0, 5 * 418 + 10), true, true, 4 * 1152 - 1105},
      {"CBR cut in half", cbr.substr(0, cbr_half), true, false, 19 * 1152 - 1105},
      {"VBR cut in half", vbr.substr(0, vbr.size() / 2), true, false, 0},
      {"CBR whose VBR header gives no size", without_vbr_byte_count(cbr), false, false, 44100},
      {"CBR whose VBR header gives no size, cut in half", without_vbr_byte_count(cbr).substr(0, cbr_half), true, false,
       19 * 1152 - 1105},
      {"Ogg cut at a page's edge", orvane::testing::ogg_cut_at_page_edge(ogg, 4410), true, true, 0},
      {"Ogg cut at a page's edge half way", orvane::testing::ogg_cut_at_page_edge(ogg, 22050), true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = testing::write_file(dir, c.name[0] == 'O' ? "cut.ogg" : "cut.mp3", c.bytes);
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->stream_cut_off, c.cut_off);
    EXPECT_EQ(too_little_audio(*info), c.too_little);
    if (c.frames != 0) {
      EXPECT_EQ(info->total_samples, c.frames);
    }
    if (c.cut_off && !c.too_little) {
      EXPECT_LT(info->total_samples, 44100u * 3 / 4) << "not the header's second";
    }
    EXPECT_EQ(sound_frames(path, *info).value_or(~0ull), info->total_samples);
    if (info->total_samples > 0) {
      EXPECT_EQ(testing::frames_read(path, *info), info->total_samples) << "what the reader hands out";
    }
  }
}

// A file cut short is refused as cut off (by the probe, or by the rule on
// what it holds, as the scan refuses it) only when too little of its audio is
// left: nothing at all, none of it can be
// located (an M4A whose sound track's tables the end took) or it holds less
// than a tenth of a second whole (a raw AAC stream cut inside its first
// frame among them). One whose index lost only what follows its sound track,
// all its audio there, is read whole and plays.
TEST(SoundLength, ACutFileIsRefusedOnlyWhenTooLittleOfItsAudioIsLeft) {
  orvane::testing::TempDir dir;
  for (const auto& cut : orvane::testing::cut_audio_files(ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(cut.name);
    const auto path = testing::write_file(dir, cut.name, cut.bytes);
    auto info = parse_audio_file(path);
    const bool refused =
        is_empty_file(path) || (info ? too_little_audio(*info) : info.error().kind == AudioParseErrorKind::CutOff);
    EXPECT_EQ(refused, cut.too_little) << (info ? "" : parse_error_display(info.error()));
    if (!cut.too_little) {
      ASSERT_TRUE(info) << parse_error_display(info.error());
      EXPECT_GT(sound_frames(path, *info).value_or(0), 0u) << "what the reader decodes";
    }
  }
  const std::string m4a = orvane::testing::fixture_bytes(std::filesystem::path(ORVANE_AUDIO_FIXTURES) /
                                                         "m4a_aac_44100_stereo.m4a");
  const std::string moov_tail = orvane::testing::mp4_with_moov_padding(m4a, 4000);
  auto whole = parse_audio_file(testing::write_file(dir, "whole.m4a", m4a));
  const auto path = testing::write_file(dir, "moov-tail.m4a", moov_tail.substr(0, moov_tail.size() - 2000));
  auto cut = parse_audio_file(path);
  ASSERT_TRUE(whole && cut);
  EXPECT_EQ(cut->total_samples, whole->total_samples) << "all its audio";
  EXPECT_EQ(testing::frames_read(path, *cut), whole->total_samples) << "what plays";
}

// A file whose audio gives way to random bytes after its first part (MP3,
// FLAC, Ogg, raw AAC, M4A) is as long as the part the reader decodes, not as
// its header says (a WAV of random samples is as long as its data).
TEST(SoundLength, AFileDamagedAfterItsStartIsAsLongAsThePartThatDecodes) {
  orvane::testing::TempDir dir;
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  for (const auto& f : orvane::testing::format_damage_table(fixtures)) {
    if (std::string_view(f.damage) != "late") continue;
    SCOPED_TRACE(f.name);
    const auto path = testing::write_file(dir, f.name, f.bytes);
    auto info = parse_audio_file(path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    const std::uint64_t decoded = format_kind_from_ext(info->format_type) == FormatKind::Wav
                                      ? info->total_samples
                                      : testing::frames_read(path, *info);
    auto frames = sound_frames(path, *info);
    ASSERT_TRUE(frames) << frames.error().display();
    EXPECT_EQ(*frames, decoded);
    if (format_kind_from_ext(info->format_type) != FormatKind::Wav) {
      EXPECT_LT(decoded, info->total_samples * 19 / 20) << "less than the header says";
    }
  }
}

// A length known as seconds (frames / rate) is the same whole millisecond
// as its frames give, also where the division falls a hair short of one
// (88,641 frames at 44.1 kHz: 2.00999…), and one just short of the next
// millisecond stays below it.
TEST(SoundLength, SecondsAndFramesGiveTheSameWholeMillisecond) {
  for (const std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 88200u, 96000u, 192000u, 384000u, 768000u}) {
    SCOPED_TRACE(rate);
    int differing = 0;
    for (std::uint64_t ms = 1; ms < 200000; ms += 1 + ms / 500) {
      for (const std::uint64_t frames : {ms * rate / 1000, ms * rate / 1000 + 1, (ms + 1) * rate / 1000 - 1}) {
        const double seconds = static_cast<double>(frames) / rate;
        if (static_cast<std::uint64_t>(whole_ms_of_seconds(seconds)) != whole_ms(frames, rate)) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
  EXPECT_EQ(whole_ms_of_seconds(88641.0 / 44100), 2010);
  EXPECT_EQ(whole_ms(88641, 44100), 2010u);
  EXPECT_EQ(whole_ms_of_seconds(88640.0 / 44100), 2009);
}

}  // namespace
}  // namespace orvane::audio_core
