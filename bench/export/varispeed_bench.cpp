// The clip writer's varispeed stage (delay-free, exact length, sections in
// parallel) against libsoxr at very-high quality on the same 10-minute stereo
// input, in interleaved rounds: 48 kHz to 44.1 kHz, and 48 kHz at speeds 0.5
// and 2. Ours writes 24-bit samples to /dev/null through the clip writer;
// soxr's output is only counted. Prints the median time of each side, the
// median ratio ours/soxr (target <= 1.25) and whether our length was exact.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "domain_export/clip_plan.h"
#include "domain_export/varispeed.h"

namespace {

namespace ex = orvane::domain::export_files;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrames = 48000 * 600;  // 10 minutes
constexpr std::size_t kBlock = 16384;         // the clip writer's read block

const std::vector<float>& input() {
  static const std::vector<float> in = [] {
    std::vector<float> v(kFrames * 2);
    for (std::size_t f = 0; f < kFrames; ++f) {
      v[f * 2] = 0.5f * static_cast<float>(std::sin(f * 0.031));
      v[f * 2 + 1] = 0.5f * static_cast<float>(std::sin(f * 0.017));
    }
    return v;
  }();
  return in;
}

// Seconds, and whether the written length was the expected one.
std::pair<double, bool> run_ours(double speed, std::uint32_t out_rate) {
  const auto& in = input();
  const auto start = Clock::now();
  auto writer = ex::write_wav_header(ex::FileHandle(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
                                     out_rate, 2, ex::SampleType::I24, std::nullopt);
  auto stage = ex::Varispeed::create(ex::input_rate_hundredths(48000, speed),
                                     ex::output_rate_hundredths(out_rate), 2, kFrames);
  for (std::size_t at = 0; at < in.size(); at += kBlock * 2) {
    const std::size_t n = std::min(kBlock * 2, in.size() - at);
    (void)stage->feed(std::span<const float>(in.data() + at, n), *writer);
  }
  std::atomic<bool> cancel{false};
  const bool ok = static_cast<bool>(stage->finish(kFrames, *writer, cancel));
  const bool exact =
      ok && stage->written_frames() == ex::output_frames_at_speed(kFrames, 48000, speed, out_rate);
  (void)ex::finish_clip_writer(std::move(*writer));
  return {std::chrono::duration<double>(Clock::now() - start).count(), exact};
}

double run_soxr(double speed, std::uint32_t out_rate) {
  const auto& in = input();
  const auto start = Clock::now();
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_t s = soxr_create(48000.0 * speed, out_rate, 2, &error, &io, &quality, nullptr);
  std::vector<float> out(kBlock * 2 * 4 + 64);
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

void BM_VarispeedVersusSoxr(benchmark::State& state, double speed, std::uint32_t out_rate) {
  std::vector<double> ours, soxr, ratio;
  bool exact = true;
  for (auto _ : state) {
    const auto [t, ok] = run_ours(speed, out_rate);
    exact = exact && ok;
    ours.push_back(t);
    soxr.push_back(run_soxr(speed, out_rate));
    ratio.push_back(ours.back() / soxr.back());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(soxr.begin(), soxr.end());
  std::sort(ratio.begin(), ratio.end());
  state.counters["ours_median_s"] = ours[ours.size() / 2];
  state.counters["soxr_vhq_median_s"] = soxr[soxr.size() / 2];
  state.counters["time_ratio_ours_over_soxr_median"] = ratio[ratio.size() / 2];
  state.counters["exact_length"] = exact ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_VarispeedVersusSoxr, rate_48k_to_44k1, 1.0, 44100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_VarispeedVersusSoxr, speed_x0_5, 0.5, 48000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_VarispeedVersusSoxr, speed_x2, 2.0, 48000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
