// Channel mapping from the file's layout to the output device's.
#include <algorithm>
#include <array>

#include "audio_core/playback_dsp.h"

namespace orvane::audio_core {
namespace {

using namespace speaker;
constexpr float kFold = 0.707f;  // fold-down coefficient, exactly 0.707 as a float

// Channel index of each speaker bit in a layout, or -1.
struct Layout {
  // Holds one slot for each speaker bit from the lowest up; filled with -1 first because 0 is a
  // valid channel index.
  std::array<int, 11> index{};
  explicit Layout(std::uint32_t mask) {
    index.fill(-1);
    for (auto [bit, i] : speaker_list(mask)) index[slot(bit)] = static_cast<int>(i);
  }
  static std::size_t slot(std::uint32_t bit) {
    // The slot is the number of zero bits below the speaker's: bit 8 takes slot 3. `bit` must be a
    // single nonzero bit, since the count is undefined for 0.
    return static_cast<std::size_t>(__builtin_ctz(bit));
  }
  int at(std::uint32_t bit) const { return index[slot(bit)]; }
  bool has(std::uint32_t bit) const { return at(bit) >= 0; }
};

// Folds one frame of 3 or more channels to a stereo pair, reading channels in the order
// default_channel_mask gives them. Nothing is scaled back, so the sum can pass full scale: six
// channels all at 1.0 give 1 + 0.707 + 0.707 = 2.414 on each side.
void downmix_frame_to_stereo(const float* s, std::size_t a, float& left, float& right) {
  switch (a) {
    case 3:
      left = s[0] + kFold * s[2];
      right = s[1] + kFold * s[2];
      return;
    case 4:
      left = s[0] + kFold * s[2];
      right = s[1] + kFold * s[3];
      return;
    case 5:
      left = s[0] + kFold * s[2] + kFold * s[3];
      right = s[1] + kFold * s[2] + kFold * s[4];
      return;
    case 6:  // c3, the low-frequency channel, is dropped
      left = s[0] + kFold * s[2] + kFold * s[4];
      right = s[1] + kFold * s[2] + kFold * s[5];
      return;
    case 7:
      // Channel 6 is the back center here, so it goes to both sides; with 8 channels it is the
      // side left and goes to the left alone.
      left = s[0] + kFold * s[2] + kFold * s[4] + kFold * s[6];
      right = s[1] + kFold * s[2] + kFold * s[5] + kFold * s[6];
      return;
    case 8:
      left = s[0] + kFold * s[2] + kFold * s[4] + kFold * s[6];
      right = s[1] + kFold * s[2] + kFold * s[5] + kFold * s[7];
      return;
    default: {  // 9 or more: mean of the even and of the odd channels
      float even = 0, odd = 0;
      for (std::size_t c = 0; c < a; c += 2) even += s[c];
      for (std::size_t c = 1; c < a; c += 2) odd += s[c];
      // Each side is divided by its own count: of 9 channels, 5 are even and 4 odd.
      left = even / static_cast<float>((a + 1) / 2);
      right = odd / static_cast<float>(a / 2);
      return;
    }
  }
}

// One output channel's value from a source frame, matched by speaker.
float upmix_value(const float* s, const Layout& src, std::uint32_t bit) {
  // A speaker the source has is copied as it is. Otherwise a back or side speaker borrows its
  // counterpart at full level, a back center takes the mean of a pair, and the rest stay silent,
  // so stereo sent to 6 channels sounds from the front two.
  if (src.has(bit)) return s[src.at(bit)];
  auto from = [&](std::uint32_t other) { return src.has(other) ? s[src.at(other)] : 0.0f; };
  switch (bit) {
    case kBackLeft:
      return from(kSideLeft);
    case kBackRight:
      return from(kSideRight);
    case kSideLeft:
      return from(kBackLeft);
    case kSideRight:
      return from(kBackRight);
    case kBackCenter:
      if (src.has(kBackLeft) && src.has(kBackRight))
        return (from(kBackLeft) + from(kBackRight)) * 0.5f;
      if (src.has(kSideLeft) && src.has(kSideRight))
        return (from(kSideLeft) + from(kSideRight)) * 0.5f;
      return 0.0f;
    default:
      return 0.0f;
  }
}

// One output channel's value when the source has more channels than the output and the output has
// at least 3. It starts from the same speaker's own sample and adds what has no place of its own.
// The low-frequency and back center channels are not folded into others.
float downmix_value(const float* s, const Layout& src, const Layout& out, std::uint32_t bit) {
  auto from = [&](std::uint32_t other) { return src.has(other) ? s[src.at(other)] : 0.0f; };
  float v = from(bit);
  auto front = [&](std::uint32_t side, std::uint32_t back) {
    // The center is shared between the fronts when the output lacks one: from 6 channels to 4,
    // front left is L + 0.707 C.
    if (src.has(kFrontCenter) && !out.has(kFrontCenter)) v += kFold * from(kFrontCenter);
    // Surrounds reach the fronts if the output has neither side nor back on that side, as with 3
    // output channels; otherwise `partner` handles them, and adding them here would count them
    // twice.
    if (!out.has(side) && !out.has(back)) v += kFold * from(side) + kFold * from(back);
  };
  // A missing partner speaker folds into this one; it replaces an absent own channel.
  auto partner = [&](std::uint32_t own, std::uint32_t other) {
    // Nothing to fold when the other speaker has its own output or the source lacks it. From 8
    // channels to 6, back left becomes back left + 0.707 side left.
    if (out.has(other) || !src.has(other)) return;
    v = src.has(own) ? v + kFold * from(other) : from(other);
  };
  switch (bit) {
    case kFrontLeft:
      front(kSideLeft, kBackLeft);
      break;
    case kFrontRight:
      front(kSideRight, kBackRight);
      break;
    case kBackLeft:
      partner(kBackLeft, kSideLeft);
      break;
    case kBackRight:
      partner(kBackRight, kSideRight);
      break;
    case kSideLeft:
      partner(kSideLeft, kBackLeft);
      break;
    case kSideRight:
      partner(kSideRight, kBackRight);
      break;
    default:
      break;
  }
  return v;
}

}  // namespace

// The speakers assumed for a bare channel count, and with them the channel order of both source
// and output. 0 means no known layout, which map_channels uses to fall back to copying by index.
std::uint32_t default_channel_mask(std::size_t channels) {
  constexpr std::uint32_t stereo = kFrontLeft | kFrontRight, back = kBackLeft | kBackRight;
  switch (channels) {
    case 1:
      return kFrontCenter;
    case 2:
      return stereo;
    case 3:
      return stereo | kFrontCenter;
    case 4:
      return stereo | back;
    case 5:
      return stereo | kFrontCenter | back;
    case 6:
      return stereo | kFrontCenter | kLowFrequency | back;
    case 7:
      return stereo | kFrontCenter | kLowFrequency | back | kBackCenter;
    case 8:
      return stereo | kFrontCenter | kLowFrequency | back | kSideLeft | kSideRight;
    default:
      return 0;
  }
}

// Pairs each speaker in the mask with its channel index, in rising bit order. Absent speakers take
// no index, so with two fronts and two backs, back left is channel 2.
std::vector<std::pair<std::uint32_t, std::size_t>> speaker_list(std::uint32_t mask) {
  std::vector<std::pair<std::uint32_t, std::size_t>> list;
  for (std::uint32_t bit = kFrontLeft; bit <= kSideLeft; bit <<= 1) {
    if (mask & bit) list.emplace_back(bit, list.size());
  }
  if (mask >= kSideRight) list.emplace_back(kSideRight, list.size());
  return list;
}

// Converts interleaved samples from `a` channels to `b`. `count` is in samples, not frames. One
// rule is chosen before the loop and applied to each frame.
std::vector<float> map_channels(const float* chunk, std::size_t count, std::size_t a,
                                std::size_t b) {
  if (count == 0 || a == 0 || b == 0) return {};
  // Equal counts are copied untouched, including any incomplete last frame.
  if (a == b) return {chunk, chunk + count};
  enum class Rule { ToStereo, MonoToStereo, StereoToMono, ToMono, ByIndex, BySpeaker };
  Rule rule = Rule::BySpeaker;
  // Order matters: the stereo and mono outputs are settled before the test for a missing layout,
  // so 10 channels to 2 are still mixed and not cut to the first two.
  if (a > 2 && b == 2)
    rule = Rule::ToStereo;
  else if (a == 1 && b == 2)
    rule = Rule::MonoToStereo;
  else if (a == 2 && b == 1)
    rule = Rule::StereoToMono;
  else if (a >= 3 && b == 1)
    rule = Rule::ToMono;
  // More than 8 channels on either side has no speaker map: copy by index
  // rather than going silent.
  else if (default_channel_mask(a) == 0 || default_channel_mask(b) == 0)
    rule = Rule::ByIndex;

  const Layout src(default_channel_mask(a)), dst(default_channel_mask(b));
  const auto out_speakers = speaker_list(default_channel_mask(b));
  // Rounds down, so an incomplete last frame is dropped: 13 samples of 6 channels make 2 frames.
  const std::size_t frames = count / a;
  // Starts at zero, so output channels that the copy by index does not reach stay silent.
  std::vector<float> out(frames * b, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* s = chunk + f * a;
    float* o = out.data() + f * b;
    switch (rule) {
      case Rule::ToStereo:
        downmix_frame_to_stereo(s, a, o[0], o[1]);
        break;
      case Rule::MonoToStereo:
        o[0] = o[1] = s[0];
        break;
      case Rule::StereoToMono:
        o[0] = (s[0] + s[1]) * 0.5f;
        break;
      case Rule::ToMono: {
        float l, r;
        // Goes through the stereo fold first, so mono gets the same channel weights before the two
        // sides are averaged.
        downmix_frame_to_stereo(s, a, l, r);
        o[0] = (l + r) * 0.5f;
        break;
      }
      case Rule::ByIndex:
        for (std::size_t c = 0; c < std::min(a, b); ++c) o[c] = s[c];
        // Mono to more than 8 channels also fills the second channel, so it plays from two. The
        // index is in range because output to one channel was settled by an earlier rule.
        if (a == 1) o[1] = s[0];
        break;
      case Rule::BySpeaker:
        for (auto [bit, i] : out_speakers) {
          if (a == 1) {
            // Mono goes to the front pair at full level and not to the center, even where the
            // output has one.
            o[i] = (bit == kFrontLeft || bit == kFrontRight) ? s[0] : 0.0f;
          } else {
            o[i] = a < b ? upmix_value(s, src, bit) : downmix_value(s, src, dst, bit);
          }
        }
        break;
    }
  }
  return out;
}

}  // namespace orvane::audio_core
