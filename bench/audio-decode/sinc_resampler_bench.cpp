// The sinc converter against libsoxr at its very-high quality, in the same
// run on the same input: throughput (48 kHz to 44.1 kHz stereo and back up, input frames
// per second of the fastest round, and the speed ratio ours/soxr of the
// fastest rounds and the median over 15 interleaved rounds, target >= 0.9 both ways;
// each side runs until it has delivered the whole output, its output delay
// included), and quality:
// THD+N of a 1 kHz tone at -1 dBFS (48 to 44.1 kHz and 44.1 to 48 kHz) and
// the stopband, the worst output level of tones that must be removed (above
// the lower rate's Nyquist frequency, both directions), in dB against the
// tone (target: at least soxr's on each). Both sides read and write float32.
// The one-minute load average is printed before and after the throughput rounds.
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <numbers>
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

// Converts interleaved `in` of `channels` in blocks, as a streaming caller does.
std::vector<float> convert_ours(const std::vector<float>& in, std::uint32_t from, std::uint32_t to,
                                std::size_t channels) {
  auto r = orvane::audio_core::create_sinc_resampler(from, to, channels);
  std::vector<float> out;
  for (std::size_t at = 0; at < in.size(); at += kBlock * channels) {
    auto part = orvane::audio_core::resample_interleaved(
        *r, in.data() + at, std::min(kBlock * channels, in.size() - at));
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

std::vector<float> convert_soxr(const std::vector<float>& in, std::uint32_t from, std::uint32_t to,
                                std::size_t channels) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_t s = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
  std::vector<float> out;
  std::vector<float> buffer(kBlock * 4 * channels);  // room for 44.1 to 96 kHz
  const std::size_t frames = in.size() / channels;
  for (std::size_t at = 0; at < frames; at += kBlock) {
    std::size_t done_in = 0, done_out = 0;
    soxr_process(s, in.data() + at * channels, std::min(kBlock, frames - at), &done_in,
                 buffer.data(), buffer.size() / channels, &done_out);
    out.insert(out.end(), buffer.begin(), buffer.begin() + done_out * channels);
  }
  soxr_delete(s);
  return out;
}

// The one-minute load average, -1 when it cannot be read.
double load_average() {
  double load[1] = {-1.0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// The output frames of the whole input: what each side is timed to deliver.
// Both hold output back (ours half its filter, soxr its own longer delay), so
// each is run until it has handed out all of it: ours fed silence, soxr
// drained; surplus frames past the end are not counted.
std::size_t output_frames(std::uint32_t from, std::uint32_t to) {
  return (kFrames * to + from - 1) / from;
}

struct Timed {
  double seconds = 0;
  std::size_t frames = 0;  // output frames delivered, at most those expected
};

Timed run_ours(const std::vector<float>& in, std::uint32_t from, std::uint32_t to) {
  const std::size_t expected_frames = output_frames(from, to);
  const auto start = Clock::now();
  auto r = orvane::audio_core::create_sinc_resampler(from, to, 2);
  std::size_t produced = 0;
  for (std::size_t at = 0; at < in.size(); at += kBlock * 2) {
    auto out = orvane::audio_core::resample_interleaved(*r, in.data() + at,
                                                        std::min(kBlock * 2, in.size() - at));
    produced += out->size() / 2;
  }
  // Past the input's end: the filter's half length and the last partial chunk.
  const std::vector<float> silence(
      (orvane::audio_core::kResampleChunkFrames + orvane::audio_core::kSincTaps / 2) * 2, 0.0f);
  while (produced < expected_frames) {
    auto out = orvane::audio_core::resample_interleaved(*r, silence.data(), silence.size());
    produced += out->size() / 2;
  }
  benchmark::DoNotOptimize(produced);
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          std::min(produced, expected_frames)};
}

Timed run_soxr(const std::vector<float>& in, std::uint32_t from, std::uint32_t to) {
  const std::size_t expected_frames = output_frames(from, to);
  const auto start = Clock::now();
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_t s = soxr_create(from, to, 2, &error, &io, &quality, nullptr);
  std::vector<float> out(kBlock * 2 * 4);  // room for the output of a block up to twice the rate
  std::size_t produced = 0;
  for (std::size_t at = 0; at < in.size(); at += kBlock * 2) {
    std::size_t done_in = 0, done_out = 0;
    soxr_process(s, in.data() + at, std::min(kBlock, (in.size() - at) / 2), &done_in, out.data(),
                 out.size() / 2, &done_out);
    produced += done_out;
  }
  // End of input: soxr hands out what its delay held back.
  for (std::size_t done_out = 1; done_out > 0;) {
    done_out = 0;
    soxr_process(s, nullptr, 0, nullptr, out.data(), out.size() / 2, &done_out);
    produced += done_out;
  }
  soxr_delete(s);
  benchmark::DoNotOptimize(produced);
  return {std::chrono::duration<double>(Clock::now() - start).count(),
          std::min(produced, expected_frames)};
}

// Both directions between the two common rates: 48 kHz down to 44.1 kHz
// (whose phases keep their frame modulo 16, so ours reads aligned where the
// processor has 512-bit vectors) and 44.1 kHz up to 48 kHz (which does not).
void BM_SincVersusSoxrVeryHigh(benchmark::State& state) {
  const auto from = static_cast<std::uint32_t>(state.range(0));
  const auto to = static_cast<std::uint32_t>(state.range(1));
  const std::size_t expected_frames = output_frames(from, to);
  const auto in = input();
  // Interleaved rounds; on a shared machine the fastest of each side says
  // most about the code, the median ratio about what a user sees. Times are
  // per output frame delivered, so a side that delivered less is not
  // flattered.
  std::vector<double> ours, soxr, speed;
  std::size_t ours_frames = expected_frames, soxr_frames = expected_frames;
  const double load_before = load_average();
  for (auto _ : state) {
    const Timed o = run_ours(in, from, to);
    const Timed x = run_soxr(in, from, to);
    ours_frames = std::min(ours_frames, o.frames);
    soxr_frames = std::min(soxr_frames, x.frames);
    ours.push_back(o.seconds / double(o.frames));
    soxr.push_back(x.seconds / double(x.frames));
    speed.push_back(soxr.back() / ours.back());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(soxr.begin(), soxr.end());
  std::sort(speed.begin(), speed.end());
  // Input frames per second: the output's frames scaled back to the input.
  const double per_input = double(kFrames) / double(expected_frames);
  state.counters["ours_Mframes_per_s"] = per_input / ours.front() / 1e6;
  state.counters["soxr_vhq_Mframes_per_s"] = per_input / soxr.front() / 1e6;
  state.counters["speed_ours_over_soxr_fastest"] = soxr.front() / ours.front();
  state.counters["speed_ours_over_soxr_median"] = speed[speed.size() / 2];
  // The machine's one-minute load around the rounds: the ratios mean little
  // without it on a shared machine.
  state.counters["load_1min_before"] = load_before;
  state.counters["load_1min_after"] = load_average();
  state.counters["output_frames_expected"] = double(expected_frames);
  state.counters["output_frames_ours_least"] = double(ours_frames);
  state.counters["output_frames_soxr_least"] = double(soxr_frames);
}
BENCHMARK(BM_SincVersusSoxrVeryHigh)
    ->Args({48000, 44100})
    ->Args({44100, 48000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// ---- quality ---------------------------------------------------------------

constexpr double kAmplitude = 0.8912509;  // -1 dBFS
constexpr double kSeconds = 4.0;

std::vector<float> mono_tone(double hz, std::uint32_t rate) {
  std::vector<float> x(static_cast<std::size_t>(kSeconds * rate));
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<float>(kAmplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
  }
  return x;
}

// The middle of a converted tone, away from both ends' transients.
std::vector<double> steady_part(const std::vector<float>& y, std::uint32_t rate) {
  const std::size_t skip = rate / 2;
  if (y.size() < 3 * skip) return {};
  return std::vector<double>(y.begin() + static_cast<std::ptrdiff_t>(skip),
                             y.end() - static_cast<std::ptrdiff_t>(skip));
}

// THD+N in dB: the power left after removing the best-fitting sine of the
// tone's frequency (and any offset), against that sine's power.
double thd_n_db(const std::vector<double>& y, double hz, std::uint32_t rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  // Least squares over the basis sin, cos, 1 (normal equations, 3x3).
  double m[3][4] = {};
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double b[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += b[r] * b[c];
      m[r][3] += b[r] * y[i];
    }
  }
  for (int p = 0; p < 3; ++p) {
    for (int r = 0; r < 3; ++r) {
      if (r == p) continue;
      const double f = m[r][p] / m[p][p];
      for (int c = 0; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], offset = m[2][3] / m[2][2];
  double residual = 0, signal = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double fit = a * std::sin(w * double(i)) + b * std::cos(w * double(i));
    residual += (y[i] - fit - offset) * (y[i] - fit - offset);
    signal += fit * fit;
  }
  return 10 * std::log10(residual / signal);
}

// Output level of a tone the converter must remove, in dB against the tone.
double rejected_db(const std::vector<double>& y) {
  double power = 0;
  for (double v : y) power += v * v;
  power /= double(std::max<std::size_t>(y.size(), 1));
  return 10 * std::log10(std::max(power, 1e-40) / (kAmplitude * kAmplitude / 2));
}

template <typename Convert>
void quality(Convert convert, double* thd_down, double* thd_up, double* stopband) {
  *thd_down = thd_n_db(steady_part(convert(mono_tone(1000, 48000), 48000, 44100, 1), 44100), 1000,
                       44100);
  *thd_up = thd_n_db(steady_part(convert(mono_tone(1000, 44100), 44100, 48000, 1), 48000), 1000,
                     48000);
  // Down: tones between the new Nyquist frequency and the old one, past the
  // transition band, alias into the output. Up: the images of tones at the
  // top of the pass band (at 44.1 - f kHz) must not appear: the passed tone is
  // removed with the THD+N fit and what remains is measured against it.
  *stopband = -1000;
  for (double hz : {23000.0, 23500.0, 23900.0}) {
    *stopband = std::max(*stopband, rejected_db(steady_part(
                                        convert(mono_tone(hz, 48000), 48000, 44100, 1), 44100)));
  }
  for (double hz : {19000.0, 20000.0}) {
    const auto y = steady_part(convert(mono_tone(hz, 44100), 44100, 96000, 1), 96000);
    *stopband = std::max(*stopband, thd_n_db(y, hz, 96000));
  }
}

void BM_QualityVersusSoxrVeryHigh(benchmark::State& state) {
  double ours[3] = {}, soxr[3] = {};
  for (auto _ : state) {
    quality(convert_ours, &ours[0], &ours[1], &ours[2]);
    quality(convert_soxr, &soxr[0], &soxr[1], &soxr[2]);
  }
  state.counters["ours_thdn_1k_48to44_dB"] = ours[0];
  state.counters["soxr_thdn_1k_48to44_dB"] = soxr[0];
  state.counters["ours_thdn_1k_44to48_dB"] = ours[1];
  state.counters["soxr_thdn_1k_44to48_dB"] = soxr[1];
  state.counters["ours_stopband_worst_dB"] = ours[2];
  state.counters["soxr_stopband_worst_dB"] = soxr[2];
}
BENCHMARK(BM_QualityVersusSoxrVeryHigh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
