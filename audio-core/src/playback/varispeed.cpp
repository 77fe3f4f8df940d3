// Linear-interpolation rate change. Output i of a run sits at input position
// origin + i / step; it takes frames h = floor(pos) and h + 1, so an output is
// made only once frame h + 1 has arrived.
#include <cmath>
#include <cstring>

#include "audio_core/playback_dsp.h"

namespace orvane::audio_core {
namespace {
constexpr double kUnitStepTolerance = 0.0001;
}

std::vector<float> Varispeed::process(const float* chunk, std::size_t count, std::size_t channels,
                                      double step) {
  std::vector<float> out;
  if (count == 0 || channels == 0 || step <= 0.0) return out;
  const std::size_t frames = count / channels;
  if (frames == 0) return out;
  if (channels != channels_) reset();
  channels_ = channels;
  if (std::abs(step - 1.0) < kUnitStepTolerance) {
    out.assign(chunk, chunk + frames * channels);
    origin_ = double(consumed_ + frames);
    emitted_ = 0;
  } else {
    if (step != step_ && step_ > 0.0) {
      origin_ += double(emitted_) / step_;  // continue from where the last step left off
      emitted_ = 0;
    }
    const double end = double(consumed_ + frames - 1);  // last frame that can be a right neighbour
    out.reserve(static_cast<std::size_t>(std::ceil(frames * step) + 2) * channels);
    auto frame_at = [&](std::uint64_t h) {
      return h < consumed_ ? last_.data() : chunk + (h - consumed_) * channels;
    };
    for (;;) {
      const double pos = origin_ + double(emitted_) / step;
      const double h = std::floor(pos);
      if (h + 1.0 > end) break;
      const auto hi = static_cast<std::uint64_t>(h);
      const float frac = static_cast<float>(pos - h);
      const float* t = frame_at(hi);
      const float* u = frame_at(hi + 1);
      for (std::size_t c = 0; c < channels; ++c) out.push_back(t[c] + (u[c] - t[c]) * frac);
      ++emitted_;
    }
  }
  step_ = step;
  consumed_ += frames;
  last_.assign(chunk + (frames - 1) * channels, chunk + frames * channels);
  return out;
}

std::vector<float> Varispeed::flush() {
  std::vector<float> out;
  if (last_.empty() || step_ <= 0.0) return out;
  const double last = double(consumed_ - 1);
  while (origin_ + double(emitted_) / step_ < last + 1.0) {
    out.insert(out.end(), last_.begin(), last_.end());
    ++emitted_;
  }
  return out;
}

void Varispeed::reset() { *this = Varispeed{}; }

}  // namespace orvane::audio_core
