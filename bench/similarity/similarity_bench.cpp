// The similarity search at scale: generated unit vectors (ORVANE_BENCH_SOUNDS,
// default 1,000,000, in libraries of 100,000) are written as segment files,
// loaded as the program loads them, and searched by held-out vectors of the
// same shape. Four shapes, from easy to hard: 4,000 well-separated clusters,
// the same clusters with twice and three times the noise, and uniform random
// directions. For each it prints the two-stage search's p50/p95 latency and processor time a query,
// recall@50 against the exact cosine ranking (mean and worst query), the
// candidates it re-ranked, the same latencies for a brute-force float scan on
// 32 threads (the peer) and the index's resident bytes per sound.
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domain_similarity/segment_file.h"
#include "domain_similarity/similarity_index.h"
#include "domain_similarity/similarity_search.h"
#include "bench_figures.h"

using namespace orvane::domain::similarity;
using Clock = std::chrono::steady_clock;

namespace {
using orvane::bench::load_average;

constexpr std::size_t kPerLibrary = 100000;
constexpr std::size_t kTop = 50;

struct Shape {
  const char* name;
  std::size_t clusters;  // 0: uniform random directions
  float spread;          // noise relative to the clusters' unit radius
};

constexpr Shape kShapes[] = {
    {"well separated", 4000, 1.0f},
    {"noisy x2", 4000, 2.0f},
    {"noisy x3", 4000, 3.0f},
    {"uniform", 0, 1.0f},
};

// The machine's 1-minute load average, printed beside the figures: the
// scans share their cores with whatever else runs.
// Processor time of the whole process (every thread), in milliseconds: what a
// query costs the machine, which its load cannot hide.
double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void normalise(float* v) {
  double sum = 0;
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) sum += double{v[i]} * v[i];
  const auto inv = static_cast<float>(1.0 / std::sqrt(sum));
  for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] *= inv;
}

// Row r: cluster centre (r * 7919) % clusters plus noise, each from its own
// seed; with no clusters, noise alone.
std::vector<float> generate(const Shape& shape, std::size_t rows) {
  std::vector<float> centres(shape.clusters * kEmbeddingDim);
  std::vector<float> out(rows * kEmbeddingDim);
  tbb::parallel_for(std::size_t{0}, shape.clusters, [&](std::size_t c) {
    std::mt19937_64 rng(c + 1);
    std::normal_distribution<float> g;
    for (std::size_t i = 0; i < kEmbeddingDim; ++i) centres[c * kEmbeddingDim + i] = g(rng);
    normalise(&centres[c * kEmbeddingDim]);
  });
  const float noise = shape.spread / std::sqrt(static_cast<float>(kEmbeddingDim));
  tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t r) {
    std::mt19937_64 rng(0x5eed0000 + r);
    std::normal_distribution<float> g;
    float* v = &out[r * kEmbeddingDim];
    if (shape.clusters == 0) {
      for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] = g(rng);
    } else {
      const float* centre = &centres[((r * 7919) % shape.clusters) * kEmbeddingDim];
      for (std::size_t i = 0; i < kEmbeddingDim; ++i) v[i] = centre[i] + noise * g(rng);
    }
    normalise(v);
  });
  return out;
}

struct Scored {
  float score;
  std::uint32_t row;
  bool operator<(const Scored& o) const { return score > o.score || (score == o.score && row < o.row); }
};

// The peer: exact float dot products over every row, top 50 per task, merged.
std::vector<Scored> brute_force(const std::vector<float>& data, std::size_t rows, const float* q) {
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, rows, 8192), std::vector<Scored>{},
      [&](const tbb::blocked_range<std::size_t>& r, std::vector<Scored> heap) {
        for (std::size_t row = r.begin(); row < r.end(); ++row) {
          const float* v = &data[row * kEmbeddingDim];
          float dot = 0;
          for (std::size_t i = 0; i < kEmbeddingDim; ++i) dot += v[i] * q[i];
          Scored s{dot, static_cast<std::uint32_t>(row)};
          if (heap.size() == kTop && !(s < heap.front())) continue;
          heap.push_back(s);
          std::push_heap(heap.begin(), heap.end());
          if (heap.size() > kTop) {
            std::pop_heap(heap.begin(), heap.end());
            heap.pop_back();
          }
        }
        return heap;
      },
      [](std::vector<Scored> a, std::vector<Scored> b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end());
        if (a.size() > kTop) a.resize(kTop);
        std::make_heap(a.begin(), a.end());
        return a;
      });
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

bool run_shape(const Shape& shape, std::size_t rows, std::size_t queries) {
  std::printf("\n== %s: %zu sounds, %s, noise x%.0f\n", shape.name, rows,
              shape.clusters ? (std::to_string(shape.clusters) + " clusters").c_str() : "no clusters",
              static_cast<double>(shape.spread));
  const auto data = generate(shape, rows + queries);

  const auto dir = std::filesystem::temp_directory_path() / ("orvane-similarity-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> files;
  for (std::size_t first = 0; first < rows; first += kPerLibrary) {
    const std::size_t n = std::min(kPerLibrary, rows - first);
    std::vector<SegmentEntry> entries(n);
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t i) {
      entries[i].file_id = static_cast<std::int64_t>(first + i);
      entries[i].embedding = quantize_vector(std::span<const float, kEmbeddingDim>(&data[(first + i) * kEmbeddingDim], kEmbeddingDim));
    });
    files.push_back(dir / ("segment" + std::to_string(files.size()) + ".bin"));
    if (!write_segment_file(files.back(), entries)) return false;
  }

  const std::size_t before = resident_bytes();
  auto started = Clock::now();
  auto index = std::make_unique<SimilarityIndex>();
  for (std::size_t f = 0; f < files.size(); ++f) {
    auto seg = open_segment_file(files[f]);
    if (!seg) return false;
    index->install_library_segment(static_cast<std::int32_t>(f + 1), std::move(*seg));
  }
  const double load_ms = ms(Clock::now() - started);
  const std::size_t after_load = resident_bytes();

  std::vector<double> ours_ms, peer_ms, ours_cpu_ms, peer_cpu_ms;
  double recall = 0, worst = 1, candidates = 0;
  for (std::size_t q = 0; q < queries; ++q) {
    const float* query = &data[(rows + q) * kEmbeddingDim];
    SearchStats stats;
    double cpu0 = process_cpu_ms();
    auto t0 = Clock::now();
    auto hits = similarity_search(*index, std::span<const float>(query, kEmbeddingDim), kTop, -1.0f, kNoSeed,
                                  nullptr, &stats);
    ours_ms.push_back(ms(Clock::now() - t0));
    ours_cpu_ms.push_back(process_cpu_ms() - cpu0);
    cpu0 = process_cpu_ms();
    t0 = Clock::now();
    auto exact = brute_force(data, rows, query);
    peer_ms.push_back(ms(Clock::now() - t0));
    peer_cpu_ms.push_back(process_cpu_ms() - cpu0);
    std::set<std::int64_t> truth;
    for (const auto& s : exact) truth.insert(s.row);
    std::size_t found = 0;
    for (const auto& h : hits) found += truth.count(h.file_id);
    const double r = static_cast<double>(found) / kTop;
    recall += r;
    worst = std::min(worst, r);
    candidates += static_cast<double>(stats.candidates);
  }
  recall /= static_cast<double>(queries);
  candidates /= static_cast<double>(queries);
  const std::size_t after_queries = resident_bytes();
  const double p50 = percentile(ours_ms, 0.5), p95 = percentile(ours_ms, 0.95);
  const double peer50 = percentile(peer_ms, 0.5), peer95 = percentile(peer_ms, 0.95);
  std::printf("two-stage search:        p50 %.2f ms  p95 %.2f ms  processor %.2f ms a query  recall@50 mean %.3f "
              "worst %.2f  candidates %.0f (target p50 <= 5 ms, recall >= 0.95)\n",
              p50, p95, percentile(ours_cpu_ms, 0.5), recall, worst, candidates);
  std::printf("brute-force float scan:  p50 %.2f ms  p95 %.2f ms  processor %.2f ms a query  recall@50 1.000 "
              "(32 threads)\n",
              peer50, peer95, percentile(peer_cpu_ms, 0.5));
  std::printf("ratio (ours / peer):     p50 %.3f  p95 %.3f  (load average %.1f on %ld cores)\n", p50 / peer50,
              p95 / peer95, load_average(), ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("resident: %.0f bytes per sound after loading (target <= 200), %.0f with the pages the "
              "queries mapped; loaded in %.0f ms\n",
              static_cast<double>(after_load - before) / static_cast<double>(rows),
              static_cast<double>(after_queries - before) / static_cast<double>(rows), load_ms);
  index.reset();
  std::filesystem::remove_all(dir);
  return true;
}

}  // namespace

int main() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  const std::size_t rows = env ? std::strtoull(env, nullptr, 10) : 1000000;
  const char* env_queries = std::getenv("ORVANE_BENCH_QUERIES");
  const std::size_t queries = env_queries ? std::strtoull(env_queries, nullptr, 10) : 200;
  std::printf("similarity search: %zu sounds x %zu dimensions, %zu queries per shape, recall@%zu\n", rows,
              kEmbeddingDim, queries, kTop);
  std::fflush(stdout);
  // Each shape in a fresh process, so its resident figure owes nothing to the
  // heap an earlier shape left behind.
  // ORVANE_BENCH_SHAPE picks one shape by a word of its name (for profiling).
  const char* only = std::getenv("ORVANE_BENCH_SHAPE");
  for (const Shape& shape : kShapes) {
    if (only != nullptr && std::string(shape.name).find(only) == std::string::npos) continue;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      bool ok = false;
      {
        tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 32);
        ok = run_shape(shape, rows, queries);
      }
      std::fflush(stdout);
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }
  return 0;
}
