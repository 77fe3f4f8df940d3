#pragma once
// The interpolation filter of the sinc converter: a windowed-sinc kernel
// tabulated at 256 points per input sample, and the 256-tap filter for any
// fractional position, interpolated cubically between table rows.
#include <cstddef>
#include <vector>

namespace orvane::audio_core::resample {

class SincKernel {
 public:
  // `cutoff`: fraction of the input's Nyquist frequency (0 < cutoff <= 1).
  explicit SincKernel(double cutoff);

  // Writes the 256 taps for an output that lies `fraction` (0 <= fraction < 1)
  // of an input frame after input frame i; tap m multiplies input frame
  // i - 127 + m. The taps of every position sum to about 1.
  void taps_at(double fraction, float* taps) const;

 private:
  // Rows -1 .. 257 of the oversampled table (stored from index 0); row q, tap m
  // holds the kernel at offset 127 - m + q / 256.
  const float* row(int q) const;
  std::vector<float> rows_;
};

// Dot product of 256 taps with 256 input samples; SIMD where the processor has it.
float dot_taps(const float* input, const float* taps);

}  // namespace orvane::audio_core::resample
