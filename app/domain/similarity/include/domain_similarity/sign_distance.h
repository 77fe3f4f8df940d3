#pragma once
// The coarse distance of a row to a query: the sum of the query's weights
// over the dimensions where the row's sign differs from the query's. The
// weights are split into bit planes, so a distance is a few masked bit counts
// of the row's code XOR the query's: sum over k of 2^k * popcount(diff & plane
// k). Kernels for 512-bit vector bit counts, 64-bit bit counts and plain
// integers give the same distances; the search takes the fastest this
// processor runs.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "domain_similarity/quantize.h"

namespace orvane::domain::similarity {

// Weights add up to at most 4095, so no weight has more than 12 bits.
inline constexpr std::size_t kMaxWeightPlanes = 12;

struct WeightPlanes {
  SignCode query_code{};  // bit i set when the query's value i is negative
  std::array<SignCode, kMaxWeightPlanes> planes{};  // plane k: dimensions whose weight has bit k
  std::size_t count = 0;  // planes in use: the bit width of the largest weight
};

// Planes of kEmbeddingDim weights (each below 4096) and the query's signs.
WeightPlanes weight_planes(std::span<const std::uint16_t, kEmbeddingDim> weights, const SignCode& query_code);

// Distances of `rows` consecutive codes of kSignWords words each, into `out`.
using SignDistanceKernel = void (*)(const WeightPlanes& planes, const std::uint64_t* codes, std::size_t rows,
                                    std::uint16_t* out);

struct NamedKernel {
  const char* name;
  SignDistanceKernel kernel;
};

// Every kernel this processor can run, fastest first (for the tests and the
// benchmark); the search uses the first.
std::vector<NamedKernel> runnable_sign_distance_kernels();
SignDistanceKernel fastest_sign_distance_kernel();

}  // namespace orvane::domain::similarity
