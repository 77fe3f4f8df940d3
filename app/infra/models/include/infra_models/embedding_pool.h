#pragma once
// Pooling a file's window embeddings into one, and how many model sessions the
// background analysis keeps.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace orvane::infra::models {

// The element-wise maximum over a file's windows, with the time spent.
struct EmbeddingAccumulator {
  std::optional<std::vector<float>> pooled;  // none until a window succeeded
  double mel_ms = 0;
  double infer_ms = 0;
  std::size_t windows = 0;

  // Adds one window's embedding: the first is copied, later ones raise each
  // element to the larger value over the common length.
  void add(std::span<const float> window_embedding);
};

// Divides by the Euclidean norm when it is above zero.
void normalize_embedding(std::vector<float>& v);

// A quarter of `cpus` logical processors, at least 1 and at most 4: the
// analysis's share when the program is busy, and its default.
std::size_t quarter_pool_size(std::size_t cpus);
// Sessions of the background analysis for `cpus` logical processors:
// max(quarter_pool_size, min(cpus / 2, 8)); in an end-to-end data folder
// run (`small`) quarter_pool_size.
std::size_t clap_pool_size(std::size_t cpus, bool small);
// The same for this machine's processors and this run: how many analysis
// threads (and sessions) the background analysis runs at most.
std::size_t clap_pool_size();

}  // namespace orvane::infra::models
