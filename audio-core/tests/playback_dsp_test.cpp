// Rate/speed change and channel mapping of playback chunks.
#include "audio_core/playback_dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orvane::audio_core {
namespace {

using Floats = std::vector<float>;

// ASSERT_EQ returns from this helper only: on a size mismatch the element loop never indexes past
// the shorter vector, while the calling test carries on with its next case.
void expect_near(const Floats& got, const Floats& want, float tol = 1e-5f) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "at " << i;
}

// One whole stream at once: its chunk, then what is still owed at its end.
Floats convert_whole(const Floats& in, std::size_t channels, double step) {
  // A new converter for each call, so no position or held frame leaks from one case into the next.
  Varispeed v;
  Floats out = v.process(in.data(), in.size(), channels, step);
  const Floats tail = v.flush();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(VarispeedLinear, ConvertsOneChunk) {
  struct Case {
    const char* name;
    Floats in;
    std::size_t channels;
    double step;
    Floats want;
  };
  // The step is output frames per input frame. At 2.0, {0, 1} is sampled at positions 0, 0.5, 1
  // and 1.5; the last has no right-hand neighbour and holds frame 1, giving {0, 0.5, 1, 1}. Stereo
  // interpolates each channel apart: 10 and 20 give 15.
  const Case cases[] = {
      {"near unit step copies", {1, 2, 3}, 1, 1.00005, {1, 2, 3}},
      {"half step keeps every other frame", {0, 1, 2, 3}, 1, 0.5, {0, 2}},
      {"double step interpolates, tail repeats", {0, 1}, 1, 2.0, {0, 0.5f, 1, 1}},
      {"stereo", {0, 10, 1, 20}, 2, 2.0, {0, 10, 0.5f, 15, 1, 20, 1, 20}},
      {"empty", {}, 2, 2.0, {}},
      {"less than a frame", {1}, 2, 2.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_near(convert_whole(c.in, c.channels, c.step), c.want);
  }
}

// Channel 0 rises with the frame number and any other channel falls, so swapped or misaligned
// channels show up as a wrong sign.
Floats ramp(std::size_t frames, std::size_t channels) {
  Floats out(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < channels; ++c) out[f * channels + c] = float(f) * (c ? -1.f : 1.f);
  }
  return out;
}

TEST(Varispeed, ChunksJoinAsIfConvertedWhole) {
  // Converting each chunk on its own repeats a frame at every boundary (a
  // click); the stream keeps its position and matches one whole conversion.
  for (double step : {0.7, 1.3, 2.0, 0.25}) {
    SCOPED_TRACE(step);
    const auto in = ramp(1000, 2);
    const auto whole = convert_whole(in, 2, step);
    Varispeed v;
    Floats got;
    std::size_t at = 0;
    // The sizes add up to the 1000 frames of the input. At step 0.25 one output frame spans four
    // input frames, so chunks of 1 or 2 frames can end before the next output is due and the
    // position must carry over.
    for (std::size_t frames : {1u, 333u, 2u, 400u, 264u}) {
      auto part = v.process(in.data() + at, frames * 2, 2, step);
      got.insert(got.end(), part.begin(), part.end());
      at += frames * 2;
    }
    auto tail = v.flush();
    got.insert(got.end(), tail.begin(), tail.end());
    // Looser than the default tolerance: near 1000 neighbouring floats are already about 6e-5
    // apart, more than 1e-5.
    expect_near(got, whole, 1e-3f);
  }
}

TEST(Varispeed, StepChangeContinuesFromTheCurrentPosition) {
  const auto in = ramp(400, 1);
  Varispeed v;
  auto a = v.process(in.data(), 200, 1, 2.0);
  auto b = v.process(in.data() + 200, 200, 1, 0.5);
  Floats all = a;
  all.insert(all.end(), b.begin(), b.end());
  // On a ramp the output must rise steadily: no jump back, no skip.
  for (std::size_t i = 1; i < all.size(); ++i) {
    // The input rises by 1 per frame, so a difference equals the input distance moved: 0.5 at step
    // 2.0, 2 at step 0.5. Zero would mean a repeated frame, more than 2 a skipped one.
    const float d = all[i] - all[i - 1];
    EXPECT_GT(d, 0.0f) << "at " << i;
    EXPECT_LE(d, 2.0f + 1e-4f) << "at " << i;
  }
  v.reset();
  auto fresh = v.process(in.data() + 100, 4, 1, 2.0);
  EXPECT_FLOAT_EQ(fresh.front(), 100.0f);  // a reset starts from the new chunk's first frame
}

TEST(SpeakerLayout, MasksAndLists) {
  EXPECT_EQ(default_channel_mask(1), 0x4u);
  EXPECT_EQ(default_channel_mask(6), 0x3Fu);
  EXPECT_EQ(default_channel_mask(8), 0x63Fu);
  EXPECT_EQ(default_channel_mask(9), 0u);
  // Each pair is a speaker bit and its index in the interleaved frame. Unset bits use up no index:
  // 0x1 to 0x20 take 0 to 5, so 0x200 follows at 6.
  const auto list = speaker_list(0x63F);
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list[6], (std::pair<std::uint32_t, std::size_t>{0x200, 6}));
  EXPECT_EQ(list[7], (std::pair<std::uint32_t, std::size_t>{0x400, 7}));
  // Any value from 0x400 up counts as side right.
  EXPECT_EQ(speaker_list(0x800).size(), 1u);
}

TEST(MapChannels, FollowsTheLayoutRules) {
  const float k = 0.707f;
  struct Case {
    const char* name;
    Floats in;
    std::size_t a, b;
    Floats want;
  };
  // Folded channels are added with weight k and not scaled back: 5.1 of all ones gives 1 + 2k,
  // about 2.414, per stereo side. Derived back centres and mono are averages instead, as in (1 +
  // 3) / 2 = 2.
  const Case cases[] = {
      {"same count copies", {1, 2}, 2, 2, {1, 2}},
      {"mono to stereo", {0.5f}, 1, 2, {0.5f, 0.5f}},
      {"stereo to mono", {1, 0}, 2, 1, {0.5f}},
      {"5.1 to stereo drops the LFE", {1, 1, 1, 1, 1, 1}, 6, 2, {1 + 2 * k, 1 + 2 * k}},
      {"5.1 to mono", {1, 0, 0, 0, 0, 0}, 6, 1, {0.5f}},
      {"3 to 5.1", {1, 2, 3}, 3, 6, {1, 2, 3, 0, 0, 0}},
      {"mono to 4", {0.5f}, 1, 4, {0.5f, 0.5f, 0, 0}},
      {"5.1 to 6.1 back centre from the backs", {0, 0, 0, 0, 1, 3}, 6, 7, {0, 0, 0, 0, 1, 3, 2}},
      {"quad to 7.1 sides from the backs", {1, 2, 3, 4}, 4, 8, {1, 2, 0, 0, 3, 4, 3, 4}},
      {"5.1 to quad folds the centre", {1, 2, 4, 9, 5, 6}, 6, 4, {1 + 4 * k, 2 + 4 * k, 5, 6}},
      {"7.1 to 6.1 folds the sides into the backs",
       {0, 0, 0, 0, 1, 2, 10, 20},
       8,
       7,
       {0, 0, 0, 0, 1 + 10 * k, 2 + 20 * k, 0}},
      {"12 to stereo averages even and odd", {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}, 12, 2, {1, 2}},
      // Past 8 channels there is no speaker map: copy by index, never silence.
      {"stereo on 10 outputs", {1, 2}, 2, 10, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"mono on 10 outputs", {1}, 1, 10, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"10 on 6 outputs", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 6, {1, 2, 3, 4, 5, 6}},
      {"nothing", {}, 2, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length passed is in samples, not frames.
    expect_near(map_channels(c.in.data(), c.in.size(), c.a, c.b), c.want);
  }
}

}  // namespace
}  // namespace orvane::audio_core
