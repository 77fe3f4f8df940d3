// The sound's length against what FFmpeg decodes, on files whose headers
// count less: the reader hands out as much, and a play sized by it plays it.
#include "audio_core/sound_length.h"

#include <gtest/gtest.h>

#include "audio_core/probe.h"
#include "support/stream_reads.h"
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

}  // namespace
}  // namespace orvane::audio_core
