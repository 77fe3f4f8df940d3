#pragma once
// Per-chunk transformations that the playback decode threads apply before a
// chunk goes to the output ring: rate and speed change by linear
// interpolation, then channel mapping to the output's channel count. Volume is
// not applied here. Nothing is clipped or normalised. Any thread; each call
// allocates its result once.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::audio_core {

// Speaker bits (channel-mask convention); an interleaved frame holds its
// channels in ascending bit order. 0x40 and 0x80, the pair beside the front
// centre, are in no layout the mixing rules name.
namespace speaker {
inline constexpr std::uint32_t kFrontLeft = 0x1, kFrontRight = 0x2, kFrontCenter = 0x4,
                               kLowFrequency = 0x8, kBackLeft = 0x10, kBackRight = 0x20,
                               kBackCenter = 0x100, kSideLeft = 0x200, kSideRight = 0x400;
}

// The usual layout of 1 to 8 channels; 0 (no speakers) for any other count.
std::uint32_t default_channel_mask(std::size_t channels);

// (speaker bit, channel index) in channel order.
std::vector<std::pair<std::uint32_t, std::size_t>> speaker_list(std::uint32_t mask);

// Rate change by linear interpolation over a stream of chunks; `step` is
// output frames per input frame, and |step - 1| < 0.0001 copies the chunk. The
// fractional position and the last frame carry over from one chunk to the
// next, so consecutive chunks join without the repeated frame (and click)
// that converting each chunk on its own leaves at every boundary. A stream of
// n frames yields ceil(n × step) frames in all, the tail (`flush`) repeating
// its last frame. A step change continues from the current position. One
// thread at a time.
class Varispeed {
 public:
  std::vector<float> process(const float* chunk, std::size_t count, std::size_t channels,
                             double step);
  // The outputs still owed before the last input frame (the end of a stream).
  std::vector<float> flush();
  // Forgets the stream (after a seek).
  void reset();

 private:
  std::size_t channels_ = 0;
  double step_ = 0.0;
  double origin_ = 0.0;         // input position of output `emitted_` = 0
  std::uint64_t emitted_ = 0;   // outputs since `origin_`
  std::uint64_t consumed_ = 0;  // input frames seen; the next chunk starts here
  std::vector<float> last_;     // input frame consumed_ - 1, empty at the start
};

// Maps a chunk from `source_channels` to `output_channels`: stereo and mono
// fold-downs with 0.707 coefficients, speaker-matched up- and down-mixes up to
// 8 channels; layouts with more than 8 channels have no speaker map and are
// copied by channel index (a mono source goes to channels 0 and 1).
std::vector<float> map_channels(const float* chunk, std::size_t count, std::size_t source_channels,
                                std::size_t output_channels);

}  // namespace orvane::audio_core
