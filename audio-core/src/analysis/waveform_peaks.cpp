// Peak rows: each bucket of frames_per_bucket frames becomes one (min, max)
// pair per channel.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio_core/peaks.h"

namespace orvane::audio_core {
namespace {

constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr std::uint64_t kUnknownLengthBucket = 4800;
constexpr std::uint64_t kUnknownLengthMinBuckets = 200;

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

WaveformPeaksBuilder new_peaks_builder(std::size_t channels, std::uint64_t total_frames,
                                       std::uint64_t target_width) {
  WaveformPeaksBuilder b;
  b.channels_ = channels;
  if (channels == 0) return b;
  std::uint64_t expected = 0;
  if (total_frames > 0) {
    b.frames_per_bucket_ = ceil_div(total_frames, target_width == 0 ? 1 : target_width);
    expected = ceil_div(total_frames, b.frames_per_bucket_);
  } else {
    b.frames_per_bucket_ = kUnknownLengthBucket;
    expected = std::max(target_width, kUnknownLengthMinBuckets);
  }
  b.min_acc_.assign(channels, kMaxFloat);
  b.max_acc_.assign(channels, -kMaxFloat);
  b.mins_.resize(channels);
  b.maxs_.resize(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    b.mins_[c].reserve(expected);
    b.maxs_[c].reserve(expected);
  }
  return b;
}

namespace {

// Min and max of the finite samples of `n` interleaved samples, per lane of
// an 8-wide accumulator: with 1, 2, 4 or 8 channels each lane holds one
// channel, and the compiler turns the inner loop into vector instructions.
// Infinities and NaN never count (the magnitude test fails for both).
void lane_min_max(const float* s, std::size_t n, float* lo_out, float* hi_out) {
  constexpr std::size_t kLanes = 8;
  float lo[kLanes], hi[kLanes];
  std::copy_n(lo_out, kLanes, lo);
  std::copy_n(hi_out, kLanes, hi);
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const float v = s[i + k];
      const bool finite = std::fabs(v) <= kMaxFloat;
      lo[k] = finite && v < lo[k] ? v : lo[k];
      hi[k] = finite && v > hi[k] ? v : hi[k];
    }
  }
  for (std::size_t k = 0; i < n; ++i, ++k) {
    const float v = s[i];
    if (!(std::fabs(v) <= kMaxFloat)) continue;
    lo[k] = std::min(lo[k], v);
    hi[k] = std::max(hi[k], v);
  }
  std::copy_n(lo, kLanes, lo_out);
  std::copy_n(hi, kLanes, hi_out);
}

}  // namespace

void WaveformPeaksBuilder::push_peaks(const float* samples, std::size_t count) {
  if (channels_ == 0) return;
  const std::size_t frames = count / channels_;
  const bool lanes = 8 % channels_ == 0;
  std::size_t f = 0;
  while (f < frames) {
    // Run to the end of the block or of the bucket, whichever comes first.
    const std::size_t run =
        std::min<std::uint64_t>(frames - f, frames_per_bucket_ - frames_in_bucket_);
    if (lanes) {
      float lo[8], hi[8];
      for (std::size_t k = 0; k < 8; ++k) {
        lo[k] = min_acc_[k % channels_];
        hi[k] = max_acc_[k % channels_];
      }
      lane_min_max(samples + f * channels_, run * channels_, lo, hi);
      for (std::size_t k = 0; k < 8; ++k) {
        min_acc_[k % channels_] = std::min(min_acc_[k % channels_], lo[k]);
        max_acc_[k % channels_] = std::max(max_acc_[k % channels_], hi[k]);
      }
    } else {
      for (std::size_t c = 0; c < channels_; ++c) {
        float lo = min_acc_[c], hi = max_acc_[c];
        const float* s = samples + f * channels_ + c;
        for (std::size_t i = 0; i < run; ++i, s += channels_) {
          const float v = *s;
          if (!std::isfinite(v)) continue;
          lo = v < lo ? v : lo;
          hi = v > hi ? v : hi;
        }
        min_acc_[c] = lo;
        max_acc_[c] = hi;
      }
    }
    f += run;
    frames_in_bucket_ += run;
    if (frames_in_bucket_ == frames_per_bucket_) flush_bucket();
  }
}

void WaveformPeaksBuilder::flush_bucket() {
  for (std::size_t c = 0; c < channels_; ++c) {
    // Nothing finite seen: store silence, not the accumulators' sentinels,
    // which would draw as full-scale spikes.
    const bool empty = min_acc_[c] > max_acc_[c];
    mins_[c].push_back(empty ? 0.0f : min_acc_[c]);
    maxs_[c].push_back(empty ? 0.0f : max_acc_[c]);
    min_acc_[c] = kMaxFloat;
    max_acc_[c] = -kMaxFloat;
  }
  frames_in_bucket_ = 0;
}

void WaveformPeaksBuilder::finish() {
  if (frames_in_bucket_ != 0) flush_bucket();
}

void WaveformAnalysis::analyse_block(const float* samples, std::size_t count) {
  peaks.push_peaks(samples, count);
  if (spectrum) spectrum->push_spectrum(samples, count);
}

void WaveformAnalysis::finish() {
  peaks.finish();
  if (spectrum) spectrum->finish();
}

}  // namespace orvane::audio_core
