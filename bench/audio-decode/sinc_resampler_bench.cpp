// Throughput of the sinc converter, 48 kHz to 44.1 kHz stereo, against libsoxr
// at its very-high quality on the same input in the same run. Reports both
// rates in input frames per second and our time over soxr's (target: <= 2).
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "audio_core/resampler.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrames = 48000 * 20;  // 20 s of input
constexpr std::size_t kBlock = 4096;

std::vector<float> input() {
  std::vector<float> in(kFrames * 2);
  for (std::size_t f = 0; f < kFrames; ++f) {
    in[f * 2] = 0.5f * static_cast<float>(std::sin(f * 0.031));
    in[f * 2 + 1] = 0.5f * static_cast<float>(std::sin(f * 0.017));
  }
  return in;
}

double run_ours(const std::vector<float>& in) {
  const auto start = Clock::now();
  auto r = orvane::audio_core::create_sinc_resampler(48000, 44100, 2);
  std::size_t produced = 0;
  for (std::size_t at = 0; at < in.size(); at += kBlock * 2) {
    auto out = orvane::audio_core::resample_interleaved(*r, in.data() + at,
                                                        std::min(kBlock * 2, in.size() - at));
    produced += out->size();
  }
  benchmark::DoNotOptimize(produced);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_soxr(const std::vector<float>& in) {
  const auto start = Clock::now();
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_t s = soxr_create(48000, 44100, 2, &error, &io, &quality, nullptr);
  std::vector<float> out(kBlock * 2 * 2);
  std::size_t produced = 0;
  for (std::size_t at = 0; at < in.size(); at += kBlock * 2) {
    std::size_t done_in = 0, done_out = 0;
    soxr_process(s, in.data() + at, std::min(kBlock, (in.size() - at) / 2), &done_in, out.data(),
                 out.size() / 2, &done_out);
    produced += done_out;
  }
  soxr_delete(s);
  benchmark::DoNotOptimize(produced);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SincVersusSoxrVeryHigh(benchmark::State& state) {
  const auto in = input();
  double ours = 0, soxr = 0;
  for (auto _ : state) {
    ours += run_ours(in);
    soxr += run_soxr(in);
  }
  const double n = double(state.iterations());
  state.counters["ours_Mframes_per_s"] = kFrames / (ours / n) / 1e6;
  state.counters["soxr_vhq_Mframes_per_s"] = kFrames / (soxr / n) / 1e6;
  state.counters["time_ratio_ours_over_soxr"] = ours / soxr;
}
BENCHMARK(BM_SincVersusSoxrVeryHigh)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
