// Peak rows: each bucket of frames_per_bucket frames becomes one (min, max)
// pair per channel.
#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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
// channel. Infinities and NaN never count: they are replaced by a value that
// cannot win before the comparison. Written with SSE2 where the target has
// it, since the compiler keeps the plain loop scalar.
void lane_min_max(const float* s, std::size_t n, float* lo, float* hi) {
  constexpr std::size_t kLanes = 8;
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128 lo0 = _mm_loadu_ps(lo), lo1 = _mm_loadu_ps(lo + 4);
  __m128 hi0 = _mm_loadu_ps(hi), hi1 = _mm_loadu_ps(hi + 4);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 top = _mm_set1_ps(kMaxFloat);
  const __m128 bottom = _mm_set1_ps(-kMaxFloat);
  auto step = [&](__m128 v, __m128& low, __m128& high) {
    const __m128 finite = _mm_cmple_ps(_mm_and_ps(v, magnitude), top);
    low = _mm_min_ps(low, _mm_or_ps(_mm_and_ps(finite, v), _mm_andnot_ps(finite, top)));
    high = _mm_max_ps(high, _mm_or_ps(_mm_and_ps(finite, v), _mm_andnot_ps(finite, bottom)));
  };
  for (; i + kLanes <= n; i += kLanes) {
    step(_mm_loadu_ps(s + i), lo0, hi0);
    step(_mm_loadu_ps(s + i + 4), lo1, hi1);
  }
  _mm_storeu_ps(lo, lo0);
  _mm_storeu_ps(lo + 4, lo1);
  _mm_storeu_ps(hi, hi0);
  _mm_storeu_ps(hi + 4, hi1);
#endif
  for (; i < n; ++i) {
    const float v = s[i];
    if (!(std::fabs(v) <= kMaxFloat)) continue;
    lo[i % kLanes] = std::min(lo[i % kLanes], v);
    hi[i % kLanes] = std::max(hi[i % kLanes], v);
  }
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
