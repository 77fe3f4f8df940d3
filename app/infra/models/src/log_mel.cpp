/*
 * Turns a span of samples into rows of mel band energies in decibels. The constructor fills the
 * filter bank, the bin range of each band and the window once, and compute() only reads them. For
 * each hop, compute() windows one frame, transforms it, sums the power under each band and takes
 * the logarithm. The Fourier plan is shared by all instances, while the buffers it runs on belong
 * to the single call.
 */
#include "infra_models/log_mel.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>

namespace orvane::infra::models {
namespace {

constexpr double kMinLogHz = 1000.0;
constexpr double kLinearStep = 200.0 / 3.0;
// 1000 / (200 / 3) = 15 mel, the point where the linear and the logarithmic part of the scale
// meet.
constexpr double kMinLogMel = kMinLogHz / kLinearStep;
// 27 mel cover a factor of 6.4 in frequency, so 6400 Hz lies at 15 + 27 = 42 mel.
const double kLogStep = std::log(6.4) / 27.0;

// FFTW's planner is not thread-safe; the plan is made once and only executed
// (on each caller's own aligned buffers) afterwards, which is.
fftw_plan shared_plan() {
  static const fftw_plan plan = [] {
    static std::mutex planner;
    std::lock_guard lock(planner);
    double* in = fftw_alloc_real(kFftSize);
    fftw_complex* out = fftw_alloc_complex(kFftBins);
    // FFTW_ESTIMATE plans without measuring. The buffers may go afterwards because each execution
    // names its own, which must have the same alignment; fftw_alloc_* gives that.
    const fftw_plan p = fftw_plan_dft_r2c_1d(static_cast<int>(kFftSize), in, out, FFTW_ESTIMATE);
    fftw_free(in);
    fftw_free(out);
    return p;
  }();
  return plan;
}

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};

}  // namespace

double hz_to_mel(double hz) {
  if (hz < kMinLogHz) return hz / kLinearStep;
  return kMinLogMel + std::log(hz / kMinLogHz) / kLogStep;
}

double mel_to_hz(double mel) {
  if (mel < kMinLogMel) return mel * kLinearStep;
  return kMinLogHz * std::exp((mel - kMinLogMel) * kLogStep);
}

LogMelFrontEnd::LogMelFrontEnd() : bank_(kFftBins * kMelBands, 0.0) {
  (void)shared_plan();
  // Edges are evenly spaced in mel, not in Hz. Band m rises from edges[m] to a peak at edges[m +
  // 1] and falls to zero at edges[m + 2], hence two more edges than bands.
  std::array<double, kMelBands + 2> edges{};
  const double low = hz_to_mel(50.0), high = hz_to_mel(14000.0);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    edges[i] = mel_to_hz(low + (high - low) * static_cast<double>(i) / static_cast<double>(kMelBands + 1));
  }
  for (std::size_t k = 0; k < kFftBins; ++k) {
    const double f = k == kFftBins - 1 ? kSampleRate / 2 : static_cast<double>(k) * (kSampleRate / 2) / 512.0;
    for (std::size_t m = 0; m < kMelBands; ++m) {
      const double lower = (f - edges[m]) / (edges[m + 1] - edges[m]);
      const double upper = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
      const double w = std::max(0.0, std::min(lower, upper));
      // A triangle of height 1 has an area of half its width, so this factor gives every band unit
      // area in Hz and wide bands do not outweigh narrow ones.
      bank_[k * kMelBands + m] = w * 2.0 / (edges[m + 2] - edges[m]);
    }
  }
  for (std::size_t m = 0; m < kMelBands; ++m) {
    std::size_t first = kFftBins, end = 0;
    for (std::size_t k = 0; k < kFftBins; ++k) {
      if (bank_[k * kMelBands + m] != 0.0) {
        first = std::min(first, k);
        end = k + 1;
      }
    }
    // A band that no bin falls into gets the empty range 0 to 0, and its energy stays zero.
    first_bin_[m] = first == kFftBins ? 0 : first;
    end_bin_[m] = end;
  }
  for (std::size_t n = 0; n < kFftSize; ++n) {
    const double s = std::sin(std::numbers::pi * static_cast<double>(n) / static_cast<double>(kFftSize));
    window_[n] = s * s;
  }
}

LogMel LogMelFrontEnd::compute(std::span<const float> x) const {
  LogMel out;
  const std::size_t n = x.size();
  // The mirrored margins read up to x[pad] and down to x[n - 1 - pad], so the input must be longer
  // than pad.
  if (n <= kFftSize / 2) return out;
  constexpr std::size_t pad = kFftSize / 2;
  std::vector<double> padded(n + 2 * pad);
  // The edge sample itself is not repeated: with pad 2, a b c d becomes c b a b c d c b.
  for (std::size_t i = 0; i < pad; ++i) padded[i] = x[pad - i];
  for (std::size_t i = 0; i < n; ++i) padded[pad + i] = x[i];
  for (std::size_t i = 0; i < pad; ++i) padded[pad + n + i] = x[n - 2 - i];

  out.frames = 1 + n / kHop;
  out.values.resize(out.frames * kMelBands);
  std::unique_ptr<double, FftwFree> in(fftw_alloc_real(kFftSize));
  std::unique_ptr<fftw_complex, FftwFree> spectrum(fftw_alloc_complex(kFftBins));
  std::array<double, kFftBins> power{};
  std::array<double, kMelBands> energy{};
  for (std::size_t t = 0; t < out.frames; ++t) {
    const double* frame = &padded[t * kHop];
    for (std::size_t i = 0; i < kFftSize; ++i) in.get()[i] = frame[i] * window_[i];
    fftw_execute_dft_r2c(shared_plan(), in.get(), spectrum.get());
    for (std::size_t k = 0; k < kFftBins; ++k) {
      const double re = spectrum.get()[k][0], im = spectrum.get()[k][1];
      power[k] = re * re + im * im;
    }
    for (std::size_t m = 0; m < kMelBands; ++m) {
      double sum = 0.0;
      for (std::size_t k = first_bin_[m]; k < end_bin_[m]; ++k) sum += bank_[k * kMelBands + m] * power[k];
      energy[m] = sum;
    }
    float* row = &out.values[t * kMelBands];
    // The floor keeps log10 away from zero; silence comes out as -100 dB.
    for (std::size_t m = 0; m < kMelBands; ++m) row[m] = static_cast<float>(10.0 * std::log10(std::max(energy[m], 1e-10)));
  }
  return out;
}

}  // namespace orvane::infra::models
