// Kernel k(x) = c · sinc(c·x) · w(x)² over x in [-128, 128] input frames, with
// c the cutoff and w a 4-term Blackman-Harris window spanning the whole kernel.
// The table is normalised so that each of its 256 phases has a DC gain of 1.
#include "resample/sinc_kernel.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "audio_core/resampler.h"

namespace orvane::audio_core::resample {
namespace {

constexpr int kTaps = static_cast<int>(kSincTaps);
constexpr int kOver = static_cast<int>(kSincOversampling);
constexpr int kFirstRow = -1;         // cubic interpolation reaches one row before 0
constexpr int kRowCount = kOver + 3;  // rows -1 .. 257
constexpr double kHalfSpan = kTaps / 2.0;

double blackman_harris(double u) {  // u in [0, 1] across the kernel
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double t = 2.0 * std::numbers::pi * u;
  return a0 - a1 * std::cos(t) + a2 * std::cos(2 * t) - a3 * std::cos(3 * t);
}

double kernel(double x, double cutoff) {
  if (x <= -kHalfSpan || x >= kHalfSpan) return 0.0;
  const double w = blackman_harris((x + kHalfSpan) / (2 * kHalfSpan));
  const double arg = std::numbers::pi * cutoff * x;
  const double sinc = arg == 0.0 ? 1.0 : std::sin(arg) / arg;
  return cutoff * sinc * w * w;
}

}  // namespace

SincKernel::SincKernel(double cutoff) : rows_(static_cast<std::size_t>(kRowCount) * kTaps) {
  // Normalise by the sum over one full oversampled period (every phase once).
  double sum = 0.0;
  for (int j = 0; j < kTaps * kOver; ++j) sum += kernel(j / double(kOver) - kHalfSpan, cutoff);
  const double norm = sum / kOver;
  for (int q = kFirstRow; q < kFirstRow + kRowCount; ++q) {
    float* r = rows_.data() + static_cast<std::size_t>(q - kFirstRow) * kTaps;
    for (int m = 0; m < kTaps; ++m) {
      r[m] = static_cast<float>(kernel(127.0 - m + q / double(kOver), cutoff) / norm);
    }
  }
}

const float* SincKernel::row(int q) const {
  return rows_.data() + static_cast<std::size_t>(q - kFirstRow) * kTaps;
}

void SincKernel::taps_at(double fraction, float* taps) const {
  const double pos = fraction * kOver;
  const int p = static_cast<int>(std::floor(pos));
  const double x = pos - p;
  // Lagrange cubic through rows p-1, p, p+1, p+2.
  const float w0 = static_cast<float>(-x * (x - 1) * (x - 2) / 6.0);
  const float w1 = static_cast<float>((x + 1) * (x - 1) * (x - 2) / 2.0);
  const float w2 = static_cast<float>(-(x + 1) * x * (x - 2) / 2.0);
  const float w3 = static_cast<float>((x + 1) * x * (x - 1) / 6.0);
  const float* r0 = row(p - 1);
  const float* r1 = row(p);
  const float* r2 = row(p + 1);
  const float* r3 = row(p + 2);
  for (int m = 0; m < kTaps; ++m) taps[m] = w0 * r0[m] + w1 * r1[m] + w2 * r2[m] + w3 * r3[m];
}

namespace {
using v8sf = float __attribute__((vector_size(32)));
}  // namespace

// Loads stay inside the function: a vector returned from a helper would change
// the calling convention between the SIMD clones.
#define ORVANE_LOAD8(dst, p) std::memcpy(&(dst), (p), sizeof(v8sf))

#if defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
float dot_taps(const float* input, const float* taps) {
  v8sf acc0{}, acc1{}, acc2{}, acc3{};
  v8sf x0, x1, x2, x3, h0, h1, h2, h3;
  for (int i = 0; i < kTaps; i += 32) {
    ORVANE_LOAD8(x0, input + i);
    ORVANE_LOAD8(x1, input + i + 8);
    ORVANE_LOAD8(x2, input + i + 16);
    ORVANE_LOAD8(x3, input + i + 24);
    ORVANE_LOAD8(h0, taps + i);
    ORVANE_LOAD8(h1, taps + i + 8);
    ORVANE_LOAD8(h2, taps + i + 16);
    ORVANE_LOAD8(h3, taps + i + 24);
    acc0 += x0 * h0;
    acc1 += x1 * h1;
    acc2 += x2 * h2;
    acc3 += x3 * h3;
  }
  const v8sf acc = (acc0 + acc1) + (acc2 + acc3);
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}
#undef ORVANE_LOAD8

}  // namespace orvane::audio_core::resample
