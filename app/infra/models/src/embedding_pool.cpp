/*
 * Merges window embeddings by element-wise maximum, scales vectors to unit length as a separate
 * step, and derives session counts from the processor count.
 */
#include "infra_models/embedding_pool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace orvane::infra::models {

void EmbeddingAccumulator::add(std::span<const float> e) {
  ++windows;
  if (!pooled) {
    pooled.emplace(e.begin(), e.end());
    return;
  }
  const std::size_t n = std::min(pooled->size(), e.size());
  for (std::size_t i = 0; i < n; ++i) (*pooled)[i] = std::max((*pooled)[i], e[i]);
}

void normalize_embedding(std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double{x} * x;
  // Written as a negation so that a NaN sum also returns here, leaving the vector unchanged.
  if (!(sum > 0)) return;
  const double norm = std::sqrt(sum);
  for (float& x : v) x = static_cast<float>(x / norm);
}

std::size_t quarter_pool_size(std::size_t cpus) { return std::clamp<std::size_t>(cpus / 4, 1, 4); }

std::size_t clap_pool_size(std::size_t cpus, bool small) {
  const std::size_t quarter = quarter_pool_size(cpus);
  if (small) return quarter;
  // 12 processors give max(3, 6) = 6; a single one gives max(1, 0) = 1.
  return std::max(quarter, std::min<std::size_t>(cpus / 2, 8));
}

std::size_t clap_pool_size() {
  return clap_pool_size(std::max(1u, std::thread::hardware_concurrency()), std::getenv("ORVANE_E2E_DATA_DIR") != nullptr);
}

}  // namespace orvane::infra::models
