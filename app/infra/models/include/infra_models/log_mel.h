#pragma once
// The audio model's input features: 64 log-mel bands (Slaney mel scale, 50 to
// 14,000 Hz, area-normalised triangles) of a 48 kHz mono window, framed with a
// periodic Hann window of 1024 samples every 480 samples after reflect
// padding, as 10 * log10(max(energy, 1e-10)).
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace orvane::infra::models {

inline constexpr std::size_t kMelBands = 64;
inline constexpr std::size_t kFftSize = 1024;
inline constexpr std::size_t kFftBins = kFftSize / 2 + 1;  // 513
inline constexpr std::size_t kHop = 480;
inline constexpr std::size_t kWindowSamples = 480000;  // 10 s at 48 kHz
inline constexpr double kSampleRate = 48000.0;

struct LogMel {
  std::vector<float> values;  // frames x 64, frame-major
  std::size_t frames = 0;
};

// One front end per thread: the filter bank and window are its own; the FFT
// plan is shared and immutable.
class LogMelFrontEnd {
 public:
  LogMelFrontEnd();

  // Windows of more than 512 samples (callers pass kWindowSamples): 1 + N /
  // 480 frames. A shorter window gives no frames.
  LogMel compute(std::span<const float> samples) const;

  // The filter bank's weight of (bin, band): tests check the bank's edges with it.
  double weight_for_tests(std::size_t bin, std::size_t band) const { return bank_[bin * kMelBands + band]; }

 private:
  std::vector<double> bank_;  // 513 x 64, by bin
  // Each band's first bin and one past its last non-zero weight: the sums
  // skip the zero weights (most of the bank), which add nothing.
  std::array<std::size_t, kMelBands> first_bin_{}, end_bin_{};
  std::array<double, kFftSize> window_{};
};

// Slaney mel scale and its inverse.
double hz_to_mel(double hz);
double mel_to_hz(double mel);

}  // namespace orvane::infra::models
