#pragma once
// Unit-length vectors with cluster structure (as audio embeddings of similar
// sounds have), generated from a seed, for search tests and the benchmark.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "domain_similarity/quantize.h"

namespace orvane::domain::similarity::testing {

inline void normalise(float* v) {
  double sum = 0;
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) sum += double{v[i]} * v[i];
  const auto inv = static_cast<float>(1.0 / std::sqrt(sum));
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] *= inv;
}

// `count` vectors of kEmbeddingDim floats, back to back: each is one of
// `clusters` random centres plus Gaussian noise of relative size `spread`;
// with no clusters, uniform random directions.
inline std::vector<float> clustered_vectors(std::size_t count, std::size_t clusters, float spread,
                                            std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> gauss(0.0f, 1.0f);
  std::vector<float> centres(clusters * kEmbeddingDim);
  for (auto& x : centres) x = gauss(rng);
  for (std::size_t c = 0; c < clusters; ++c) normalise(&centres[c * kEmbeddingDim]);
  std::vector<float> out(count * kEmbeddingDim);
  const float noise = spread / std::sqrt(static_cast<float>(kEmbeddingDim));
  std::uniform_int_distribution<std::size_t> pick(0, clusters == 0 ? 0 : clusters - 1);
  for (std::size_t n = 0; n < count; ++n) {
    float* v = &out[n * kEmbeddingDim];
    if (clusters == 0) {
      for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] = gauss(rng);
      normalise(v);
      continue;
    }
    const float* centre = &centres[pick(rng) * kEmbeddingDim];
    for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] = centre[i] + noise * gauss(rng);
    normalise(v);
  }
  return out;
}

}  // namespace orvane::domain::similarity::testing
