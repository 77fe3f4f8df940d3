/*
 * Computes the weighted distance between a query's sign code and many stored codes: the sum of the
 * weights at the bits where the two differ. The weights are first sliced into bit planes, plane k
 * holding bit k of each weight, so that the sum becomes XOR, AND, bit counts and shifts. Several
 * kernels do this same arithmetic with different instructions, and one is picked at run time by
 * what the processor supports.
 */
#include "domain_similarity/sign_distance.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVANE_X86_KERNELS 1
#endif

namespace orvane::domain::similarity {
namespace {

// The same sum in plain integer code: what every other kernel must match.
std::uint16_t scalar_distance(const WeightPlanes& planes, const std::uint64_t* code) {
  std::uint32_t distance = 0;
  for (std::size_t w = 0; w < kSignWords; ++w) {
    const std::uint64_t diff = code[w] ^ planes.query_code[w];
    for (std::size_t k = 0; k < planes.count; ++k) {
      // With weights 5 and 3 at the two differing bits, plane 0 counts 2, plane 1 counts 1 and
      // plane 2 counts 1, giving 2 + 2 + 4 = 8, which is 5 + 3.
      distance += static_cast<std::uint32_t>(std::popcount(diff & planes.planes[k][w])) << k;
    }
  }
  // The result holds 16 bits, so it is exact while the weights at differing bits sum to at most
  // 65535. The other kernels cut at the same width.
  return static_cast<std::uint16_t>(distance);
}

// `codes` holds the rows back to back, kSignWords words each, and `out` needs room for `rows`
// results.
void portable_kernel(const WeightPlanes& planes, const std::uint64_t* codes, std::size_t rows, std::uint16_t* out) {
  for (std::size_t r = 0; r < rows; ++r) out[r] = scalar_distance(planes, codes + r * kSignWords);
}

#ifdef ORVANE_X86_KERNELS
// The same loop with the processor's bit-count instruction.
__attribute__((target("popcnt"))) void popcnt_kernel(const WeightPlanes& planes, const std::uint64_t* codes,
                                                     std::size_t rows, std::uint16_t* out) {
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint64_t* code = codes + r * kSignWords;
    std::uint64_t diff[kSignWords];
    // The difference does not depend on the plane, so it is computed once per row and reused for
    // each plane.
    for (std::size_t w = 0; w < kSignWords; ++w) diff[w] = code[w] ^ planes.query_code[w];
    std::uint32_t distance = 0;
    for (std::size_t k = 0; k < planes.count; ++k) {
      std::uint32_t bits = 0;
      for (std::size_t w = 0; w < kSignWords; ++w) {
        bits += static_cast<std::uint32_t>(__builtin_popcountll(diff[w] & planes.planes[k][w]));
      }
      // Shifting the plane's total once gives the same sum as shifting each word's count.
      distance += bits << k;
    }
    out[r] = static_cast<std::uint16_t>(distance);
  }
}

// A whole code is one 512-bit register: per plane one AND and one bit count
// of its eight words. Four rows at a time keep the bit-count unit busy. Shifts
// and lane sums are written with vector operators: g++ 12's intrinsics for
// them warn of uninitialised values inside its own headers.
using Words = long long __attribute__((vector_size(64)));

// The helpers carry the same target as the kernel, which they need in order to use these
// intrinsics and be inlined into it.
#define ORVANE_AVX512_INLINE [[gnu::always_inline]] __attribute__((target("avx512f,avx512vpopcntdq"))) inline

// An unaligned load, so the codes need no 64-byte alignment.
ORVANE_AVX512_INLINE Words load(const std::uint64_t* p) { return reinterpret_cast<Words>(_mm512_loadu_si512(p)); }

ORVANE_AVX512_INLINE std::uint16_t lane_sum(Words a) {
  return static_cast<std::uint16_t>(a[0] + a[1] + a[2] + a[3] + a[4] + a[5] + a[6] + a[7]);
}

// Gives eight separate counts, one per word; they stay apart until lane_sum adds them.
ORVANE_AVX512_INLINE Words plane_bits(Words diff, Words plane) {
  return reinterpret_cast<Words>(_mm512_popcnt_epi64(reinterpret_cast<__m512i>(diff & plane)));
}

// May run only on a processor with both named features; runnable_sign_distance_kernels() checks
// for them before offering it.
__attribute__((target("avx512f,avx512vpopcntdq"))) void avx512_kernel(const WeightPlanes& planes,
                                                                      const std::uint64_t* codes,
                                                                      std::size_t rows, std::uint16_t* out) {
  static_assert(kSignWords == 8, "one code fills one 512-bit register");
  const Words query = load(planes.query_code.data());
  Words plane[kMaxWeightPlanes];
  // Loaded once, outside the row loops, because the planes are the same for every row.
  for (std::size_t k = 0; k < planes.count; ++k) plane[k] = load(planes.planes[k].data());
  std::size_t r = 0;
  // With 10 rows this handles 0 to 3 and 4 to 7, and the loop below takes 8 and 9.
  for (; r + 4 <= rows; r += 4) {
    const std::uint64_t* code = codes + r * kSignWords;
    // The steps of 8, 16 and 24 words are whole codes, which holds because of the assertion above.
    const Words d0 = load(code) ^ query, d1 = load(code + 8) ^ query;
    const Words d2 = load(code + 16) ^ query, d3 = load(code + 24) ^ query;
    Words a0{}, a1{}, a2{}, a3{};
    for (std::size_t k = 0; k < planes.count; ++k) {
      const auto shift = static_cast<long long>(k);
      a0 += plane_bits(d0, plane[k]) << shift;
      a1 += plane_bits(d1, plane[k]) << shift;
      a2 += plane_bits(d2, plane[k]) << shift;
      a3 += plane_bits(d3, plane[k]) << shift;
    }
    out[r] = lane_sum(a0);
    out[r + 1] = lane_sum(a1);
    out[r + 2] = lane_sum(a2);
    out[r + 3] = lane_sum(a3);
  }
  for (; r < rows; ++r) {
    const Words d = load(codes + r * kSignWords) ^ query;
    Words a{};
    for (std::size_t k = 0; k < planes.count; ++k) a += plane_bits(d, plane[k]) << static_cast<long long>(k);
    out[r] = lane_sum(a);
  }
}
#undef ORVANE_AVX512_INLINE
#endif

}  // namespace

// A weight of 5 at dimension 70 sets bit 6 of word 1 in planes 0 and 2. Bits are only ever added,
// so the planes must start out as zero. Weights are expected to fit in kMaxWeightPlanes bits;
// higher bits do not enter the planes.
WeightPlanes weight_planes(std::span<const std::uint16_t, kEmbeddingDim> weights, const SignCode& query_code) {
  WeightPlanes p;
  p.query_code = query_code;
  std::uint16_t largest = 0;
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) {
    const std::uint16_t w = weights[i];
    largest = std::max(largest, w);
    for (std::size_t k = 0; k < kMaxWeightPlanes; ++k) {
      if ((w >> k) & 1u) p.planes[k][i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
  // Planes above the largest weight's top bit are empty and need not be visited: a largest weight
  // of 5 needs 3 planes. If every weight is 0 the count is 0, and so is each distance.
  p.count = std::min<std::size_t>(kMaxWeightPlanes, static_cast<std::size_t>(std::bit_width(largest)));
  return p;
}

// The order matters, because fastest_sign_distance_kernel() takes the first element. The portable
// kernel is added unconditionally, so the list is never empty.
std::vector<NamedKernel> runnable_sign_distance_kernels() {
  std::vector<NamedKernel> kernels;
#ifdef ORVANE_X86_KERNELS
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq")) {
    kernels.push_back({"avx512", avx512_kernel});
  }
  if (__builtin_cpu_supports("popcnt")) kernels.push_back({"popcnt", popcnt_kernel});
#endif
  kernels.push_back({"portable", portable_kernel});
  return kernels;
}

SignDistanceKernel fastest_sign_distance_kernel() {
  // The processor is asked once; later calls reuse the choice.
  static const SignDistanceKernel fastest = runnable_sign_distance_kernels().front().kernel;
  return fastest;
}

}  // namespace orvane::domain::similarity
