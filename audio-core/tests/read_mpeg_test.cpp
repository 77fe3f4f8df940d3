#include <gtest/gtest.h>

#include "audio_core/probe.h"
#include "read/bytes.h"
#include "read/file_source.h"
#include "read/stream_params.h"
#include "support/audio_builders.h"

namespace orvane::audio_core {
namespace {

using namespace testing;

std::span<const std::uint8_t> view(const std::string& s) { return bytes::as_bytes(s); }

TEST(Mp3FrameSync, FindsARunOfFramesBehindJunk) {
  const Bytes buffer = zeros(100) + mp3_frame() + mp3_frame() + mp3_frame();
  EXPECT_EQ(find_mp3_frame_sync(view(buffer)), 100u);
}

TEST(Mp3FrameSync, AcceptsAndRefusesCandidates) {
  Bytes bad_successor = mp3_frame() + Bytes("\xFF\x00\x00\x00", 4) + zeros(500);
  Bytes layer2 = mp3_frame();
  layer2[1] = '\xFD';  // layer bits 10
  Bytes reserved_rate = mp3_frame();
  reserved_rate[2] = '\x9C';  // sample-rate index 3
  struct Case {
    const char* name;
    Bytes buffer;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"single header, successor past the end", Bytes("\xFF\xFB\x90\x64", 4) + zeros(20), 0},
      // The last frames of a file are followed by its tag, not by a header.
      {"two frames then an id3v1 tag", mp3_frame() + mp3_frame() + "TAG" + zeros(125), 0},
      {"one frame then an ape tag", mp3_frame() + "APETAGEX" + zeros(24), 0},
      {"one frame then text", mp3_frame() + Bytes(100, 'a'), std::nullopt},
      {"successor present but invalid", bad_successor, std::nullopt},
      {"layer II never", layer2 + layer2 + layer2, std::nullopt},
      {"reserved sample rate", reserved_rate + reserved_rate, std::nullopt},
      {"plain text", Bytes(2000, 'a'), std::nullopt},
      {"sync beyond 64 KiB is not searched", zeros(70000) + mp3_frame() + mp3_frame(),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_mp3_frame_sync(view(c.buffer)), c.want);
  }
}

// The gapless data the probe and the decoders take from an MP3 file: that of
// its stream after every leading ID3v2 tag.
std::optional<GaplessInfo> mp3_gapless(const Bytes& bytes) {
  orvane::testing::TempDir dir;
  auto file = FileSource::open(write_file(dir, "sound.mp3", bytes));
  if (!file) {
    ADD_FAILURE() << file.error().message();
    return std::nullopt;
  }
  auto start = skip_leading_id3v2(*file);
  if (!start) {
    ADD_FAILURE() << start.error().message();
    return std::nullopt;
  }
  auto stream = read_mp3_stream(*file, *start, false);
  if (!stream) {
    ADD_FAILURE() << stream.error().message();
    return std::nullopt;
  }
  return *stream ? (**stream).gapless : std::nullopt;
}

TEST(LameGapless, ReadsDelayAndPaddingAfterAnId3Tag) {
  const Bytes file =
      id3_tag({id3_text("TIT2", "x")}, 3, 300) + lame_frame(576, 1152) + mp3_frame() + mp3_frame();
  auto g = mp3_gapless(file);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->delay, 576u);
  EXPECT_EQ(g->padding, 1152u);
}

TEST(LameGapless, AnyEncoderNameInTheLameFormat) {
  // FFmpeg's encoder writes the same tag under "Lavc…"/"Lavf…"; requiring
  // "LAME" left every MP3 made through FFmpeg untrimmed.
  struct Case {
    const char* encoder;
    bool read;
  };
  const Case cases[] = {{"LAME3.100", true},  {"Lavc59.37", true}, {"Lavf59.27", true},
                        {"L3.99r", true},     {"", false},         {"\x01\x02\x03\x04", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoder);
    const Bytes file = lame_frame(576, 1152, c.encoder) + mp3_frame() + mp3_frame();
    auto g = mp3_gapless(file);
    EXPECT_EQ(g.has_value(), c.read);
    if (g) {
      EXPECT_EQ(g->delay, 576u);
      EXPECT_EQ(g->padding, 1152u);
    }
  }
}

TEST(LameGapless, ZeroDelayMeansNoInformation) {
  const Bytes file = lame_frame(0, 1000) + mp3_frame() + mp3_frame();
  EXPECT_FALSE(mp3_gapless(file));
  const Bytes plain = mp3_frame() + mp3_frame() + mp3_frame();
  EXPECT_FALSE(mp3_gapless(plain));
}

Bytes itunsmpb_item(std::string_view text) {
  return atom("----", atom("mean", zeros(4) + "com.apple.iTunes") +
                          atom("name", zeros(4) + "iTunSMPB") + data_atom(1, Bytes(text)));
}

// The gapless data the probe and the decoders take from an MP4 file: that of
// its sound track, read from the file's `moov`.
std::optional<GaplessInfo> mp4_gapless(const Mp4Sound& sound) {
  orvane::testing::TempDir dir;
  auto file = FileSource::open(write_file(dir, "sound.m4a", mp4_sound_file(sound)));
  if (!file) {
    ADD_FAILURE() << file.error().message();
    return std::nullopt;
  }
  auto stream = read_mp4_file_stream(*file);
  if (!stream) {
    ADD_FAILURE() << parse_error_display(stream.error());
    return std::nullopt;
  }
  if (!*stream) {
    ADD_FAILURE() << "no sound track";
    return std::nullopt;
  }
  return (**stream).gapless;
}

// 44.1 kHz AAC whose media holds `frames` frames, in samples of 1,024 frames
// and a shorter last one.
Mp4Sound aac_sound(std::uint32_t frames) {
  Mp4Sound sound;
  sound.durations = {{frames / 1024, 1024}};
  if (frames % 1024) sound.durations.push_back({1, frames % 1024});
  sound.media = zeros((frames + 1023) / 1024);
  return sound;
}

const char* const kItunSmpb = " 00000000 00000840 000001C0 0000000000000000";

TEST(Mp4Gapless, EmptyEditIsSkippedAndEditListWinsOverItunSmpb) {
  // The edit runs to the end of the media: no padding, where iTunSMPB says 448.
  Mp4Sound sound = aac_sound(2112 + 44100);
  sound.edits = {{0, -1}, {44100, 2112}};
  sound.ilst_items = itunsmpb_item(kItunSmpb);
  auto g = mp4_gapless(sound);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->delay, 2112u);
  EXPECT_EQ(g->padding, 0u);
}

TEST(Mp4Gapless, ItunSmpbGivesHexadecimalDelayAndPadding) {
  Mp4Sound sound = aac_sound(2112 + 44100 + 448);
  sound.ilst_items = itunsmpb_item(kItunSmpb);
  auto g = mp4_gapless(sound);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->delay, 2112u);
  EXPECT_EQ(g->padding, 448u);
  sound.ilst_items = itunsmpb_item("0 zz 1C0");
  EXPECT_FALSE(mp4_gapless(sound));
}

TEST(Mp4Gapless, PaddingIsWhatTheEditCutsOffTheMedia) {
  // Movie time scale 1000, media time scale 44100: an edit of 1000 ms from
  // 1024 of 46080 media frames leaves 956 frames of padding.
  Mp4Sound sound = aac_sound(46080);
  sound.movie_time_scale = 1000;
  sound.edits = {{1000, 1024}};
  auto g = mp4_gapless(sound);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->delay, 1024u);
  EXPECT_EQ(g->padding, 46080u - 1024u - 44100u);
}

}  // namespace
}  // namespace orvane::audio_core
