// Kernel k(x) = c · sinc(c·x) · w(x)² over x in [-128, 128] input frames, with
// c the cutoff and w a 4-term Blackman-Harris window spanning the whole kernel.
// The table is normalised so that each of its 256 phases has a DC gain of 1.
#include "resample/sinc_kernel.h"

#include <cmath>
#include <cstring>
#include <vector>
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
  // cos 2t and cos 3t from cos t (Chebyshev): one cosine per point.
  const double c1 = std::cos(2.0 * std::numbers::pi * u);
  const double c2 = 2 * c1 * c1 - 1;
  const double c3 = c1 * (4 * c1 * c1 - 3);
  return a0 - a1 * c1 + a2 * c2 - a3 * c3;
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
  // Every point the table and its normalisation need lies on the grid
  // j / 256 with |j| <= 128 * 256 + 1, and the kernel is even: each value is
  // worked out once.
  const int reach = kTaps / 2 * kOver + 1;
  std::vector<double> at(static_cast<std::size_t>(reach) + 1);
  for (int j = 0; j <= reach; ++j) at[static_cast<std::size_t>(j)] = kernel(j / double(kOver), cutoff);
  auto grid = [&](int j) { return at[static_cast<std::size_t>(j < 0 ? -j : j)]; };
  // Normalise by the sum over one full oversampled period (every phase once).
  double sum = 0.0;
  for (int j = 0; j < kTaps * kOver; ++j) sum += grid(j - kTaps / 2 * kOver);
  const double norm = sum / kOver;
  for (int q = kFirstRow; q < kFirstRow + kRowCount; ++q) {
    double* r = rows_.data() + static_cast<std::size_t>(q - kFirstRow) * kTaps;
    for (int m = 0; m < kTaps; ++m) r[m] = grid((127 - m) * kOver + q) / norm;
  }
}

const double* SincKernel::row(int q) const {
  return rows_.data() + static_cast<std::size_t>(q - kFirstRow) * kTaps;
}

void SincKernel::taps_at(double fraction, double* taps) const {
  const double pos = fraction * kOver;
  const int p = static_cast<int>(std::floor(pos));
  const double x = pos - p;
  // Lagrange cubic through rows p-1, p, p+1, p+2.
  const double w0 = -x * (x - 1) * (x - 2) / 6.0;
  const double w1 = (x + 1) * (x - 1) * (x - 2) / 2.0;
  const double w2 = -(x + 1) * x * (x - 2) / 2.0;
  const double w3 = (x + 1) * x * (x - 1) / 6.0;
  const double* r0 = row(p - 1);
  const double* r1 = row(p);
  const double* r2 = row(p + 1);
  const double* r3 = row(p + 2);
  for (int m = 0; m < kTaps; ++m) taps[m] = w0 * r0[m] + w1 * r1[m] + w2 * r2[m] + w3 * r3[m];
}

namespace {
using v4df = double __attribute__((vector_size(32)));
using v8sf = float __attribute__((vector_size(32)));
constexpr int kInnerBegin = static_cast<int>(kInnerFirst);
constexpr int kInnerEnd = static_cast<int>(kInnerFirst + kInnerTaps);
// Several accumulators hide the latency of the multiply-adds: the loops
// step up to 16 doubles and 32 floats.
static_assert(kInnerTaps % 16 == 0 && kInnerFirst % 32 == 0);
}  // namespace

// Loads stay inside the functions: a vector returned from a helper would
// change the calling convention between the SIMD clones.
#define ORVANE_LOAD(dst, p) std::memcpy(&(dst), (p), sizeof(dst))
#if defined(__x86_64__) && !defined(__clang__)
#define ORVANE_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ORVANE_SIMD_CLONES
#endif

ORVANE_SIMD_CLONES double filter_at(FilterInput in, PhaseTaps taps) {
  v4df d0{}, d1{}, d2{}, d3{};
  for (int i = kInnerBegin; i < kInnerEnd; i += 16) {
    v4df x0, x1, x2, x3, h0, h1, h2, h3;
    ORVANE_LOAD(h0, taps.inner + (i - kInnerBegin));
    ORVANE_LOAD(h1, taps.inner + (i - kInnerBegin) + 4);
    ORVANE_LOAD(h2, taps.inner + (i - kInnerBegin) + 8);
    ORVANE_LOAD(h3, taps.inner + (i - kInnerBegin) + 12);
    ORVANE_LOAD(x0, in.inner + i);
    ORVANE_LOAD(x1, in.inner + i + 4);
    ORVANE_LOAD(x2, in.inner + i + 8);
    ORVANE_LOAD(x3, in.inner + i + 12);
    d0 += x0 * h0;
    d1 += x1 * h1;
    d2 += x2 * h2;
    d3 += x3 * h3;
  }
  v8sf f0{}, f1{}, f2{}, f3{};
  auto outer_step = [&](int i) {
    v8sf x0, x1, x2, x3, h0, h1, h2, h3;
    ORVANE_LOAD(h0, taps.outer + i);
    ORVANE_LOAD(h1, taps.outer + i + 8);
    ORVANE_LOAD(h2, taps.outer + i + 16);
    ORVANE_LOAD(h3, taps.outer + i + 24);
    ORVANE_LOAD(x0, in.outer + i);
    ORVANE_LOAD(x1, in.outer + i + 8);
    ORVANE_LOAD(x2, in.outer + i + 16);
    ORVANE_LOAD(x3, in.outer + i + 24);
    f0 += x0 * h0;
    f1 += x1 * h1;
    f2 += x2 * h2;
    f3 += x3 * h3;
  };
  for (int i = 0; i < kInnerBegin; i += 32) outer_step(i);
  for (int i = kInnerEnd; i < kTaps; i += 32) outer_step(i);
  const v4df d = (d0 + d1) + (d2 + d3);
  const v8sf f = (f0 + f1) + (f2 + f3);
  const double outer =
      double((f[0] + f[4]) + (f[1] + f[5])) + double((f[2] + f[6]) + (f[3] + f[7]));
  return ((d[0] + d[2]) + (d[1] + d[3])) + outer;
}

// Two accumulators per channel and step here: four chains in all, with the
// taps loaded once for both channels.
ORVANE_SIMD_CLONES void filter_pair_at(FilterInput a, FilterInput b, PhaseTaps taps,
                                       double* out) {
  v4df da0{}, da1{}, db0{}, db1{};
  for (int i = kInnerBegin; i < kInnerEnd; i += 8) {
    v4df h0, h1, xa0, xa1, xb0, xb1;
    ORVANE_LOAD(h0, taps.inner + (i - kInnerBegin));
    ORVANE_LOAD(h1, taps.inner + (i - kInnerBegin) + 4);
    ORVANE_LOAD(xa0, a.inner + i);
    ORVANE_LOAD(xa1, a.inner + i + 4);
    ORVANE_LOAD(xb0, b.inner + i);
    ORVANE_LOAD(xb1, b.inner + i + 4);
    da0 += xa0 * h0;
    da1 += xa1 * h1;
    db0 += xb0 * h0;
    db1 += xb1 * h1;
  }
  v8sf fa0{}, fa1{}, fb0{}, fb1{};
  auto outer_step = [&](int i) {
    v8sf h0, h1, xa0, xa1, xb0, xb1;
    ORVANE_LOAD(h0, taps.outer + i);
    ORVANE_LOAD(h1, taps.outer + i + 8);
    ORVANE_LOAD(xa0, a.outer + i);
    ORVANE_LOAD(xa1, a.outer + i + 8);
    ORVANE_LOAD(xb0, b.outer + i);
    ORVANE_LOAD(xb1, b.outer + i + 8);
    fa0 += xa0 * h0;
    fa1 += xa1 * h1;
    fb0 += xb0 * h0;
    fb1 += xb1 * h1;
  };
  for (int i = 0; i < kInnerBegin; i += 16) outer_step(i);
  for (int i = kInnerEnd; i < kTaps; i += 16) outer_step(i);
  const v4df da = da0 + da1, db = db0 + db1;
  const v8sf fa = fa0 + fa1, fb = fb0 + fb1;
  out[0] = ((da[0] + da[2]) + (da[1] + da[3])) +
           (double((fa[0] + fa[4]) + (fa[1] + fa[5])) + double((fa[2] + fa[6]) + (fa[3] + fa[7])));
  out[1] = ((db[0] + db[2]) + (db[1] + db[3])) +
           (double((fb[0] + fb[4]) + (fb[1] + fb[5])) + double((fb[2] + fb[6]) + (fb[3] + fb[7])));
}
#undef ORVANE_SIMD_CLONES
#undef ORVANE_LOAD

}  // namespace orvane::audio_core::resample
