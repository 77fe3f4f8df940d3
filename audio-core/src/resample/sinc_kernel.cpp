// Kernel k(x) = c · sinc(c·x) · w(x)² over x in [-128, 128] input frames, with
// c the cutoff and w a 4-term Blackman-Harris window spanning the whole kernel.
// The table is normalised so that each of its 256 phases has a DC gain of 1.
#include "resample/sinc_kernel.h"

#include <algorithm>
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
// The inner taps of a filter with `Inner` of them in double precision.
template <int Inner>
constexpr int kInnerBeginOf = static_cast<int>(inner_first(Inner));
template <int Inner>
constexpr int kInnerEndOf = kInnerBeginOf<Inner> + Inner;
// Several accumulators hide the latency of the multiply-adds: the loops
// step up to 16 doubles and 32 floats.
static_assert(kInnerTaps % 16 == 0 && inner_first(kInnerTaps) % 32 == 0);
static_assert(kInnerTapsUp % 16 == 0 && inner_first(kInnerTapsUp) % 32 == 0);
}  // namespace

// Loads stay inside the functions: a vector returned from a helper would
// change the calling convention between the SIMD clones.
#define ORVANE_LOAD(dst, p) std::memcpy(&(dst), (p), sizeof(dst))
#if defined(__x86_64__) && !defined(__clang__)
#define ORVANE_SIMD_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
// 512-bit vectors halve the multiply-add instructions where the processor has
// them; chosen at run time, like the clones.
#define ORVANE_HAS_AVX512_PATH 1
#else
#define ORVANE_SIMD_CLONES
#endif

// The sum of the double lanes of D and the single-precision lanes of F
// (widened in pairs, each partial sum small beside the inner ones). A macro
// on plain lvalues: vectors never cross a call, which would change the
// calling convention between the SIMD clones.
#define ORVANE_TOTAL(D, F)                                       \
  ((((D)[0] + (D)[2]) + ((D)[1] + (D)[3])) +                     \
   (double(((F)[0] + (F)[4]) + ((F)[1] + (F)[5])) +              \
    double(((F)[2] + (F)[6]) + ((F)[3] + (F)[7]))))

namespace {

// One phase's taps and one channel's input around an output, in both
// precisions (see filter_run).
struct PhaseTaps {
  const double* inner;
  const float* outer;
};
struct FilterInput {
  const double* inner;
  const float* outer;
};

template <int Inner>
[[gnu::always_inline]] inline double filter_at(FilterInput in, PhaseTaps taps) {
  constexpr int kInnerBegin = kInnerBeginOf<Inner>;
  constexpr int kInnerEnd = kInnerEndOf<Inner>;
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

// Four accumulators per channel, with the taps loaded once for both
// channels: eight independent chains keep the multiply-adds busy.
template <int Inner>
[[gnu::always_inline]] inline void filter_pair_at(FilterInput a, FilterInput b, PhaseTaps taps,
                                                  double* out) {
  constexpr int kInnerBegin = kInnerBeginOf<Inner>;
  constexpr int kInnerEnd = kInnerEndOf<Inner>;
  v4df da0{}, da1{}, da2{}, da3{}, db0{}, db1{}, db2{}, db3{};
  for (int i = kInnerBegin; i < kInnerEnd; i += 16) {
    v4df h0, h1, h2, h3, x;
    const double* h = taps.inner + (i - kInnerBegin);
    ORVANE_LOAD(h0, h);
    ORVANE_LOAD(h1, h + 4);
    ORVANE_LOAD(h2, h + 8);
    ORVANE_LOAD(h3, h + 12);
    ORVANE_LOAD(x, a.inner + i), da0 += x * h0;
    ORVANE_LOAD(x, a.inner + i + 4), da1 += x * h1;
    ORVANE_LOAD(x, a.inner + i + 8), da2 += x * h2;
    ORVANE_LOAD(x, a.inner + i + 12), da3 += x * h3;
    ORVANE_LOAD(x, b.inner + i), db0 += x * h0;
    ORVANE_LOAD(x, b.inner + i + 4), db1 += x * h1;
    ORVANE_LOAD(x, b.inner + i + 8), db2 += x * h2;
    ORVANE_LOAD(x, b.inner + i + 12), db3 += x * h3;
  }
  v8sf fa0{}, fa1{}, fa2{}, fa3{}, fb0{}, fb1{}, fb2{}, fb3{};
  auto outer_step = [&](int i) {
    v8sf h0, h1, h2, h3, x;
    const float* h = taps.outer + i;
    ORVANE_LOAD(h0, h);
    ORVANE_LOAD(h1, h + 8);
    ORVANE_LOAD(h2, h + 16);
    ORVANE_LOAD(h3, h + 24);
    ORVANE_LOAD(x, a.outer + i), fa0 += x * h0;
    ORVANE_LOAD(x, a.outer + i + 8), fa1 += x * h1;
    ORVANE_LOAD(x, a.outer + i + 16), fa2 += x * h2;
    ORVANE_LOAD(x, a.outer + i + 24), fa3 += x * h3;
    ORVANE_LOAD(x, b.outer + i), fb0 += x * h0;
    ORVANE_LOAD(x, b.outer + i + 8), fb1 += x * h1;
    ORVANE_LOAD(x, b.outer + i + 16), fb2 += x * h2;
    ORVANE_LOAD(x, b.outer + i + 24), fb3 += x * h3;
  };
  for (int i = 0; i < kInnerBegin; i += 32) outer_step(i);
  for (int i = kInnerEnd; i < kTaps; i += 32) outer_step(i);
  const v4df da = (da0 + da1) + (da2 + da3), db = (db0 + db1) + (db2 + db3);
  const v8sf fa = (fa0 + fa1) + (fa2 + fa3), fb = (fb0 + fb1) + (fb2 + fb3);
  out[0] = ORVANE_TOTAL(da, fa);
  out[1] = ORVANE_TOTAL(db, fb);
}
// One output of one channel: its input in both precisions and where it goes.
struct Lane {
  const double* inner;
  const float* outer;
  float* out;
};

// The vectors of one width: 256-bit (16 registers) or 512-bit (32), and the
// outputs filtered together at most, one accumulator register each and one
// for the taps (the multiply-adds read the input from memory themselves): a
// stereo phase's outputs in a chunk, 14 at most when converting up, are then
// one group.
struct Avx2Width {
  using D = v4df;
  using F = v8sf;
  static constexpr std::size_t kMaxLanes = 14;
  // Two phases' accumulators would not fit in 16 registers (filter_lane_pairs).
  static constexpr bool kSharesLoads = false;
};
#ifdef ORVANE_HAS_AVX512_PATH
using v8df = double __attribute__((vector_size(64)));
using v16sf = float __attribute__((vector_size(64)));
struct Avx512Width {
  using D = v8df;
  using F = v16sf;
  static constexpr std::size_t kMaxLanes = 24;
  static constexpr bool kSharesLoads = true;
};
#endif

// The end of a group: each output's single-precision sums folded to half
// width and widened onto its double ones, then the outputs' vectors summed
// across together, a block of outputs per vector: summing each output's
// lanes on its own took a quarter of the filter's time. Vectors by
// reference, inlined: none crosses a call.
using v4sf = float __attribute__((vector_size(16)));
[[gnu::always_inline]] inline void widen(const v4df& d, const v8sf& f, v4df& out) {
  const v4sf half = __builtin_shufflevector(f, f, 0, 1, 2, 3) + __builtin_shufflevector(f, f, 4, 5, 6, 7);
  out = d + __builtin_convertvector(half, v4df);
}
// Element k of `out`: the sum of the elements of v[k].
[[gnu::always_inline]] inline void sum_across(const v4df* v, v4df& out) {
  const v4df t = __builtin_shufflevector(v[0], v[1], 0, 4, 2, 6) +
                 __builtin_shufflevector(v[0], v[1], 1, 5, 3, 7);
  const v4df u = __builtin_shufflevector(v[2], v[3], 0, 4, 2, 6) +
                 __builtin_shufflevector(v[2], v[3], 1, 5, 3, 7);
  out = __builtin_shufflevector(t, u, 0, 1, 4, 5) + __builtin_shufflevector(t, u, 2, 3, 6, 7);
}
#ifdef ORVANE_HAS_AVX512_PATH
[[gnu::always_inline]] inline void widen(const v8df& d, const v16sf& f, v8df& out) {
  const v8sf half = __builtin_shufflevector(f, f, 0, 1, 2, 3, 4, 5, 6, 7) +
                    __builtin_shufflevector(f, f, 8, 9, 10, 11, 12, 13, 14, 15);
  out = d + __builtin_convertvector(half, v8df);
}
[[gnu::always_inline]] inline void sum_across(const v8df* v, v8df& out) {
  v8df pair[4];
  for (int i = 0; i < 4; ++i) {
    pair[i] = __builtin_shufflevector(v[2 * i], v[2 * i + 1], 0, 8, 2, 10, 4, 12, 6, 14) +
              __builtin_shufflevector(v[2 * i], v[2 * i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  }
  const v8df lo = __builtin_shufflevector(pair[0], pair[1], 0, 1, 8, 9, 4, 5, 12, 13) +
                  __builtin_shufflevector(pair[0], pair[1], 2, 3, 10, 11, 6, 7, 14, 15);
  const v8df hi = __builtin_shufflevector(pair[2], pair[3], 0, 1, 8, 9, 4, 5, 12, 13) +
                  __builtin_shufflevector(pair[2], pair[3], 2, 3, 10, 11, 6, 7, 14, 15);
  out = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11) +
         __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15);
}
#endif

// Writes the totals of the N outputs' widened vectors to their places:
// output k is channel k % C of lane k / C.
template <int N, int C, typename D>
[[gnu::always_inline]] inline void store_totals(const Lane* lane, const D* v) {
  constexpr int kBlock = static_cast<int>(sizeof(D) / sizeof(double));
  for (int first = 0; first < N; first += kBlock) {
    D block[kBlock];
    for (int i = 0; i < kBlock; ++i) block[i] = first + i < N ? v[first + i] : D{};
    D total;
    sum_across(block, total);
    float out[kBlock];
    for (int i = 0; i < kBlock; ++i) out[i] = static_cast<float>(total[i]);
    for (int i = 0; i < kBlock && first + i < N; ++i) {
      lane[(first + i) / C].out[(first + i) % C] = out[i];
    }
  }
}

// Channel c of a lane: C channels share its address, kChannelStride apart.
template <int C, typename T>
[[gnu::always_inline]] inline const T* channel(const T* base, int c) {
  return base + static_cast<std::size_t>(c) * kChannelStride;
}

template <int N, int C, typename F>
[[gnu::always_inline]] inline void outer_lanes(const Lane* lane, const float* taps, int i, F* f) {
  F h;
  ORVANE_LOAD(h, taps + i);
#pragma GCC unroll 28
  for (int k = 0; k < N * C; ++k) {
    F x;
    ORVANE_LOAD(x, channel<C>(lane[k / C].outer, k % C) + i);
    f[k] += x * h;
  }
}

// N lanes of C channels each that share one phase's taps, each tap vector
// loaded once for all N·C outputs: fewer loads per output than a pair, and
// N·C independent chains.
template <int N, int C, typename W, int Inner>
[[gnu::always_inline]] inline void filter_lanes(const Lane* lane, PhaseTaps taps) {
  constexpr int kInnerBegin = kInnerBeginOf<Inner>;
  constexpr int kInnerEnd = kInnerEndOf<Inner>;
  using D = typename W::D;
  using F = typename W::F;
  constexpr int kStep = static_cast<int>(sizeof(D) / sizeof(double));
  constexpr int kStepSingle = static_cast<int>(sizeof(F) / sizeof(float));
  // The single-precision sums first, widened to start the double ones: one
  // accumulator per output is live at a time, so groups grow without spills.
  F f[N * C] = {};
  for (int i = 0; i < kInnerBegin; i += kStepSingle) outer_lanes<N, C>(lane, taps.outer, i, f);
  for (int i = kInnerEnd; i < kTaps; i += kStepSingle) outer_lanes<N, C>(lane, taps.outer, i, f);
  D d[N * C];
  for (int k = 0; k < N * C; ++k) widen(D{}, f[k], d[k]);
  for (int i = kInnerBegin; i < kInnerEnd; i += kStep) {
    D h;
    ORVANE_LOAD(h, taps.inner + (i - kInnerBegin));
#pragma GCC unroll 28
    for (int k = 0; k < N * C; ++k) {
      D x;
      ORVANE_LOAD(x, channel<C>(lane[k / C].inner, k % C) + i);
      d[k] += x * h;
    }
  }
  store_totals<N * C, C>(lane, d);
}

// As filter_lanes, reading from 64-byte boundaries (see shift_taps): each
// lane points at its aligned base.
template <int N, int C, typename W, int Inner>
[[gnu::always_inline]] inline void filter_lanes_aligned(const Lane* lane, const double* inner,
                                                        const float* outer) {
  constexpr int kInnerBegin = kInnerBeginOf<Inner>;
  using D = typename W::D;
  using F = typename W::F;
  constexpr int kStep = static_cast<int>(sizeof(D) / sizeof(double));
  constexpr int kStepSingle = static_cast<int>(sizeof(F) / sizeof(float));
  constexpr int kInnerAt = kInnerBegin;
  constexpr int kInnerCount = static_cast<int>(aligned_inner_size(Inner));
  constexpr int kOuterSplit = kInnerBegin;  // floats before the double region
  F f[N * C] = {};  // first, as in filter_lanes
  for (int i = 0; i < kOuterSplit; i += kStepSingle) outer_lanes<N, C>(lane, outer, i, f);
  const float* tail = outer + kOuterSplit - (kInnerAt + kInnerCount);
  for (int i = kInnerAt + kInnerCount; i < kInnerAt + kInnerCount + kOuterSplit; i += kStepSingle) {
    F h;
    ORVANE_LOAD(h, tail + i);
#pragma GCC unroll 28
    for (int k = 0; k < N * C; ++k) {
      F x;
      ORVANE_LOAD(x, channel<C>(lane[k / C].outer, k % C) + i);
      f[k] += x * h;
    }
  }
  D d[N * C];
  for (int k = 0; k < N * C; ++k) widen(D{}, f[k], d[k]);
  for (int i = 0; i < kInnerCount; i += kStep) {
    D h;
    ORVANE_LOAD(h, inner + i);
#pragma GCC unroll 28
    for (int k = 0; k < N * C; ++k) {
      D x;
      ORVANE_LOAD(x, channel<C>(lane[k / C].inner, k % C) + kInnerAt + i);
      d[k] += x * h;
    }
  }
  store_totals<N * C, C>(lane, d);
}

template <typename W, int C, int Inner, int N = static_cast<int>(W::kMaxLanes) / C>
[[gnu::always_inline]] inline void filter_lane_group_aligned(const Lane* lane, int n,
                                                            const double* inner,
                                                            const float* outer) {
  if constexpr (N > 1) {
    if (n < N) return filter_lane_group_aligned<W, C, Inner, N - 1>(lane, n, inner, outer);
  }
  filter_lanes_aligned<N, C, W, Inner>(lane, inner, outer);
}

template <typename W, int C, int Inner, int N = static_cast<int>(W::kMaxLanes) / C>
[[gnu::always_inline]] inline void filter_lane_group(const Lane* lane, int n, PhaseTaps taps) {
  if constexpr (N > 1) {
    if (n < N) return filter_lane_group<W, C, Inner, N - 1>(lane, n, taps);
  }
  filter_lanes<N, C, W, Inner>(lane, taps);
}

// Two phases whose outputs lie Delta frames apart (0 or kAlignFrames: the
// same alignment) read the same input vectors: each is loaded once, into a
// register, for the multiply-adds of both, which halves the loads where both
// phases' taps cover it. Converting up, where no phase's outputs keep one
// alignment, the filter waits on loads that straddle two cache lines more than
// on its multiply-adds. Each output's products are summed in the same order as
// in filter_lanes, so the outputs are the same. `lane` holds the first
// phase's N lanes, `other` the second's (whose input lies Delta frames on).
// One input vector at offset v of every lane into the sums of the first
// phase (taps ha), the second (hb), or both.
template <int N, int C, bool InA, bool InB, typename V, typename T>
[[gnu::always_inline]] inline void pair_step(const T* const* input, int v, const V& ha, const V& hb,
                                             V* a, V* b) {
#pragma GCC unroll 28
  for (int k = 0; k < N * C; ++k) {
    V x;
    ORVANE_LOAD(x, channel<C>(input[k / C], k % C) + v);
    // In a register for both: folded into each multiply-add, it would be
    // loaded twice.
    if constexpr (InA && InB) asm("" : "+v"(x));
    if constexpr (InA) a[k] += x * ha;
    if constexpr (InB) b[k] += x * hb;
  }
}

// The offsets [from, to) of the lanes' input, in vectors of V, into the sums
// of the first phase (its taps at `a` + offset), the second (`b` + offset -
// Delta), or both.
template <int N, int C, bool InA, bool InB, int Delta, typename V, typename T>
[[gnu::always_inline]] inline void pair_region(const T* const* input, int from, int to, const T* a,
                                               const T* b, V* sum_a, V* sum_b) {
  constexpr int kStep = static_cast<int>(sizeof(V) / sizeof(T));
  for (int v = from; v < to; v += kStep) {
    V ha{}, hb{};
    if constexpr (InA) ORVANE_LOAD(ha, a + v);
    if constexpr (InB) ORVANE_LOAD(hb, b + (v - Delta));
    pair_step<N, C, InA, InB>(input, v, ha, hb, sum_a, sum_b);
  }
}

template <int N, int C, typename W, int Inner, int Delta>
[[gnu::always_inline]] inline void filter_lane_pairs(const Lane* lane, const Lane* other, PhaseTaps a,
                                                     PhaseTaps b) {
  constexpr int kInnerBegin = kInnerBeginOf<Inner>;
  constexpr int kInnerEnd = kInnerEndOf<Inner>;
  using D = typename W::D;
  using F = typename W::F;
  static_assert(Delta % (sizeof(F) / sizeof(float)) == 0 && Delta <= kInnerBegin &&
                Delta <= kInnerEnd - kInnerBegin);
  const float* outer[N];
  const double* inner[N];
  for (int k = 0; k < N; ++k) {
    outer[k] = lane[k].outer;
    inner[k] = lane[k].inner;
  }
  // Single precision: the first phase's outer taps at [0, kInnerBegin) and
  // [kInnerEnd, kTaps), the second's Delta frames on.
  F fa[N * C] = {}, fb[N * C] = {};
  pair_region<N, C, true, false, Delta>(outer, 0, Delta, a.outer, b.outer, fa, fb);
  pair_region<N, C, true, true, Delta>(outer, Delta, kInnerBegin, a.outer, b.outer, fa, fb);
  pair_region<N, C, false, true, Delta>(outer, kInnerBegin, kInnerBegin + Delta, a.outer, b.outer, fa, fb);
  pair_region<N, C, true, false, Delta>(outer, kInnerEnd, kInnerEnd + Delta, a.outer, b.outer, fa, fb);
  pair_region<N, C, true, true, Delta>(outer, kInnerEnd + Delta, kTaps, a.outer, b.outer, fa, fb);
  pair_region<N, C, false, true, Delta>(outer, kTaps, kTaps + Delta, a.outer, b.outer, fa, fb);
  D da[N * C], db[N * C];
  for (int k = 0; k < N * C; ++k) {
    widen(D{}, fa[k], da[k]);
    widen(D{}, fb[k], db[k]);
  }
  // Double precision: the inner taps, stored from the first one.
  const double* ia = a.inner - kInnerBegin;
  const double* ib = b.inner - kInnerBegin;
  pair_region<N, C, true, false, Delta>(inner, kInnerBegin, kInnerBegin + Delta, ia, ib, da, db);
  pair_region<N, C, true, true, Delta>(inner, kInnerBegin + Delta, kInnerEnd, ia, ib, da, db);
  pair_region<N, C, false, true, Delta>(inner, kInnerEnd, kInnerEnd + Delta, ia, ib, da, db);
  store_totals<N * C, C>(lane, da);
  store_totals<N * C, C>(other, db);
}

// Outputs filtered together at most by filter_lane_pairs: two accumulators
// each, and registers left for the taps and the input.
inline constexpr int kMaxPairedOutputs = 10;

template <typename W, int C, int Inner, int Delta, int N = kMaxPairedOutputs / C>
[[gnu::always_inline]] inline void filter_lane_pair_group(const Lane* lane, const Lane* other, int n,
                                                          PhaseTaps a, PhaseTaps b) {
  if constexpr (N > 1) {
    if (n < N) return filter_lane_pair_group<W, C, Inner, Delta, N - 1>(lane, other, n, a, b);
  }
  filter_lane_pairs<N, C, W, Inner, Delta>(lane, other, a, b);
}

// Whether the windows lie in one block, kChannelStride apart.
inline bool windows_in_block(const FilterRun& run) {
  for (std::size_t c = 1; c < run.channels; ++c) {
    if (run.windows[c] != run.windows[0] + c * kChannelStride ||
        run.windows_single[c] != run.windows_single[0] + c * kChannelStride) {
      return false;
    }
  }
  return true;
}

// Lane l of a phase's lanes: output l / per_output, channel first_channel +
// C · (l % per_output) (see filter_phase_lanes).
struct PhaseLanes {
  const FilterRun* run;
  const std::uint32_t* at;
  std::size_t first;
  std::size_t first_channel, per_output;
  std::size_t shift;  // subtracted from every position (aligned reading)
  float* out;
  template <int C>
  [[gnu::always_inline]] Lane lane(std::size_t l) const {
    const std::size_t o = per_output == 1 ? l : l / per_output;
    const std::size_t c = first_channel + C * (per_output == 1 ? 0 : l % per_output);
    const std::size_t j = first + o * run->period;
    const std::size_t from = at[j] - shift;
    return {run->windows[c] + from, run->windows_single[c] + from, out + j * run->channels + c};
  }
};

// The outputs of one phase (`first`, one period apart, `outputs` of them),
// `per_output` lanes of C channels each from channel `first_channel` on,
// filtered in groups of near-equal size of up to W::kMaxLanes outputs. Each
// group's lanes are written just before it is filtered, on the stack.
template <typename W, int C, int Inner>
[[gnu::always_inline]] inline void filter_phase_lanes(const FilterRun& run, const std::uint32_t* at,
                                                      std::size_t first, std::size_t outputs,
                                                      std::size_t first_channel,
                                                      std::size_t per_output, std::size_t p,
                                                      bool aligned, std::size_t shift, float* out) {
  constexpr std::size_t kMost = W::kMaxLanes / C;
  const std::size_t total = outputs * per_output;
  if (total == 0) return;
  const PhaseTaps taps{run.inner_taps + p * Inner, run.outer_taps + p * kTaps};
  const std::size_t groups = (total + kMost - 1) / kMost;
  const PhaseLanes lanes{&run, at, first, first_channel, per_output, aligned ? shift : 0, out};
  Lane lane[kMost];
  std::size_t done = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t n = (total - done) / (groups - g);
    for (std::size_t i = 0; i < n; ++i) lane[i] = lanes.lane<C>(done + i);
    if (aligned) {
      filter_lane_group_aligned<W, C, Inner>(lane, static_cast<int>(n),
                                             run.aligned_inner + p * aligned_inner_size(Inner),
                                             run.aligned_outer + p * aligned_outer_size(Inner));
    } else {
      filter_lane_group<W, C, Inner>(lane, static_cast<int>(n), taps);
    }
    done += n;
  }
}

// The outputs of two phases whose lanes lie Delta frames apart, lane for lane
// (see filter_lane_pairs), in groups of near-equal size.
template <typename W, int C, int Inner, int Delta>
[[gnu::always_inline]] inline void filter_paired_phase_lanes(const PhaseLanes& a, const PhaseLanes& b,
                                                             std::size_t total, PhaseTaps ta,
                                                             PhaseTaps tb) {
  if (total == 0) return;
  constexpr std::size_t kMost = kMaxPairedOutputs / C;
  const std::size_t groups = (total + kMost - 1) / kMost;
  Lane lane[kMost], other[kMost];
  std::size_t done = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t n = (total - done) / (groups - g);
    for (std::size_t i = 0; i < n; ++i) {
      lane[i] = a.lane<C>(done + i);
      other[i] = b.lane<C>(done + i);
    }
    filter_lane_pair_group<W, C, Inner, Delta>(lane, other, static_cast<int>(n), ta, tb);
    done += n;
  }
}

// Two phases, `first` and `second`, with as many outputs each, those of the
// second Delta frames after those of the first.
template <typename W, int Inner, int Delta>
[[gnu::always_inline]] inline void filter_phase_pair(const FilterRun& run, const std::uint32_t* at,
                                                     const std::uint32_t* phase, std::size_t first,
                                                     std::size_t second, std::size_t outputs,
                                                     std::size_t paired_channels, float* out) {
  const PhaseTaps ta{run.inner_taps + phase[first] * Inner, run.outer_taps + phase[first] * kTaps};
  const PhaseTaps tb{run.inner_taps + phase[second] * Inner, run.outer_taps + phase[second] * kTaps};
  const std::size_t per_pair = paired_channels / 2, per_single = run.channels - paired_channels;
  filter_paired_phase_lanes<W, 2, Inner, Delta>({&run, at, first, 0, per_pair, 0, out},
                                                {&run, at, second, 0, per_pair, 0, out},
                                                outputs * per_pair, ta, tb);
  filter_paired_phase_lanes<W, 1, Inner, Delta>({&run, at, first, paired_channels, per_single, 0, out},
                                                {&run, at, second, paired_channels, per_single, 0, out},
                                                outputs * per_single, ta, tb);
}

// Pairs of phases of the period whose outputs lie 0 or kAlignFrames frames
// apart, each filtered as one (filter_lane_pairs); the phases left over
// alone. The period's first outputs are in order of their frames, so each
// phase finds its partner among the next few: the next on the same frame,
// else the next kAlignFrames on.
template <typename W, int Inner>
[[gnu::always_inline]] inline void filter_by_phase_pairs(const FilterRun& run, const std::uint32_t* at,
                                                         const std::uint32_t* phase, std::size_t count,
                                                         float* out, std::size_t paired_channels) {
  thread_local std::vector<std::uint8_t> taken;
  taken.assign(run.period, 0);
  // The first count % period phases have one output more.
  const std::size_t fewest = count / run.period, more_until = count % run.period;
  auto outputs_of = [&](std::size_t first) { return fewest + (first < more_until ? 1 : 0); };
  // Every output of q then lies as far after the one of `first` as their
  // first ones (run.even_steps).
  auto pairs_with = [&](std::size_t first, std::size_t q) {
    return !taken[q] && outputs_of(q) == outputs_of(first);
  };
  std::size_t ahead = 0;  // the first phase that may lie kAlignFrames on
  for (std::size_t first = 0; first < run.period; ++first) {
    if (taken[first]) continue;
    taken[first] = 1;
    const std::size_t outputs = outputs_of(first);
    std::size_t partner = run.period;
    if (first + 1 < run.period && at[first + 1] == at[first] && pairs_with(first, first + 1)) {
      partner = first + 1;
    } else {
      const std::uint32_t target = at[first] + static_cast<std::uint32_t>(kAlignFrames);
      ahead = std::max(ahead, first + 1);
      while (ahead < run.period && at[ahead] < target) ++ahead;
      for (std::size_t q = ahead; q < run.period && at[q] == target && partner == run.period; ++q) {
        if (pairs_with(first, q)) partner = q;
      }
    }
    if (partner == run.period) {
      const std::size_t per_single = run.channels - paired_channels;
      filter_phase_lanes<W, 2, Inner>(run, at, first, outputs, 0, paired_channels / 2, phase[first],
                                      false, 0, out);
      filter_phase_lanes<W, 1, Inner>(run, at, first, outputs, paired_channels, per_single,
                                      phase[first], false, 0, out);
      continue;
    }
    taken[partner] = 1;
    if (at[partner] == at[first]) {
      filter_phase_pair<W, Inner, 0>(run, at, phase, first, partner, outputs, paired_channels, out);
    } else {
      filter_phase_pair<W, Inner, static_cast<int>(kAlignFrames)>(run, at, phase, first, partner,
                                                                    outputs, paired_channels, out);
    }
  }
}

// Outputs one period apart share a phase: all of them, every channel, are
// filtered together, in groups of up to W::kMaxLanes of near-equal size; two
// channels per address where the windows lie in one block.
template <typename W, bool Aligned, int Inner>
[[gnu::always_inline]] inline void filter_by_phase(const FilterRun& run, const std::uint32_t* at,
                                                   const std::uint32_t* phase, std::size_t count,
                                                   float* out) {
  const std::size_t paired_channels = windows_in_block(run) ? run.channels / 2 * 2 : 0;
  // Converting down, the outputs of most rate pairs read aligned already.
  if constexpr (W::kSharesLoads) {
    if (run.shift == nullptr && run.share_loads && run.even_steps) {
      return filter_by_phase_pairs<W, Inner>(run, at, phase, count, out, paired_channels);
    }
  }
  for (std::size_t first = 0; first < run.period; ++first) {
    const std::size_t p = phase[first];
    const std::size_t outputs = (count - first + run.period - 1) / run.period;
    // Aligned reading when the phase's shift holds for every one of its outputs.
    std::size_t shift = 0;
    bool aligned = Aligned && run.shift != nullptr;
    if (aligned) {
      shift = run.shift[p];
      for (std::size_t j = first; j < count && aligned; j += run.period) {
        aligned = at[j] % kAlignFrames == shift;
      }
    }
    filter_phase_lanes<W, 2, Inner>(run, at, first, outputs, 0, paired_channels / 2, p, aligned,
                                    shift, out);
    filter_phase_lanes<W, 1, Inner>(run, at, first, outputs, paired_channels,
                                    run.channels - paired_channels, p, aligned, shift, out);
  }
}

}  // namespace

#ifdef ORVANE_HAS_AVX512_PATH
__attribute__((target("arch=x86-64-v4"))) static void filter_by_phase_avx512(
    const FilterRun& run, const std::uint32_t* at, const std::uint32_t* phase, std::size_t count,
    float* out) {
  if (run.inner == kInnerTapsUp) {
    filter_by_phase<Avx512Width, true, kInnerTapsUp>(run, at, phase, count, out);
  } else {
    filter_by_phase<Avx512Width, true, kInnerTaps>(run, at, phase, count, out);
  }
}
#endif

template <int Inner>
[[gnu::always_inline]] inline void filter_run_width(const FilterRun& run, const std::uint32_t* at,
                                                    const std::uint32_t* phase, std::size_t count,
                                                    float* out) {
  if (run.period > 0 && run.period < count) {
    filter_by_phase<Avx2Width, false, Inner>(run, at, phase, count, out);
    return;
  }
  double pair[2];
  for (std::size_t i = 0; i < count; ++i) {
    const PhaseTaps taps{run.inner_taps + std::size_t{phase[i]} * Inner,
                         run.outer_taps + std::size_t{phase[i]} * kTaps};
    auto input = [&](std::size_t c) {
      return FilterInput{run.windows[c] + at[i], run.windows_single[c] + at[i]};
    };
    std::size_t c = 0;
    for (; c + 1 < run.channels; c += 2) {
      filter_pair_at<Inner>(input(c), input(c + 1), taps, pair);
      *out++ = static_cast<float>(pair[0]);
      *out++ = static_cast<float>(pair[1]);
    }
    if (c < run.channels) *out++ = static_cast<float>(filter_at<Inner>(input(c), taps));
  }
}
ORVANE_SIMD_CLONES static void filter_run_clones(const FilterRun& run, const std::uint32_t* at,
                                                const std::uint32_t* phase, std::size_t count,
                                                float* out) {
  if (run.inner == kInnerTapsUp) {
    filter_run_width<kInnerTapsUp>(run, at, phase, count, out);
  } else {
    filter_run_width<kInnerTaps>(run, at, phase, count, out);
  }
}
void filter_run(const FilterRun& run, const std::uint32_t* at, const std::uint32_t* phase,
                std::size_t count, float* out) {
#ifdef ORVANE_HAS_AVX512_PATH
  static const bool avx512 = __builtin_cpu_supports("x86-64-v4");
  if (avx512 && run.wide && run.period > 0 && run.period < count) {
    filter_by_phase_avx512(run, at, phase, count, out);
    return;
  }
#endif
  filter_run_clones(run, at, phase, count, out);
}

void shift_taps(const double* taps, std::size_t shift, std::size_t inner_count, double* inner,
                float* outer) {
  // Aligned frame k is tap k - shift; taps outside 0..255 are zero.
  auto tap = [&](std::size_t k) { return k >= shift && k - shift < kTaps ? taps[k - shift] : 0.0; };
  const std::size_t first = inner_first(inner_count);
  const std::size_t aligned = aligned_inner_size(inner_count);
  for (std::size_t k = 0; k < aligned; ++k) inner[k] = tap(first + k);
  for (std::size_t k = 0; k < first; ++k) {
    outer[k] = static_cast<float>(tap(k));
    outer[first + k] = static_cast<float>(tap(first + aligned + k));
  }
}

bool aligned_reading_available() {
#ifdef ORVANE_HAS_AVX512_PATH
  return __builtin_cpu_supports("x86-64-v4");
#else
  return false;
#endif
}
#undef ORVANE_HAS_AVX512_PATH
#undef ORVANE_TOTAL
#undef ORVANE_SIMD_CLONES
#undef ORVANE_LOAD

}  // namespace orvane::audio_core::resample
