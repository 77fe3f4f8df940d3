#pragma once
// The interpolation filter of the sinc converter: a windowed-sinc kernel
// tabulated at 256 points per input sample, and the 256-tap filter for any
// fractional position, interpolated cubically between table rows. Table,
// interpolation and filtering run in double precision: in single precision
// their rounding alone left a noise floor near -141 dB.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::audio_core::resample {

class SincKernel {
 public:
  // `cutoff`: fraction of the input's Nyquist frequency (0 < cutoff <= 1).
  explicit SincKernel(double cutoff);

  // Writes the 256 taps for an output that lies `fraction` (0 <= fraction < 1)
  // of an input frame after input frame i; tap m multiplies input frame
  // i - 127 + m. The taps of every position sum to about 1.
  void taps_at(double fraction, double* taps) const;

 private:
  // Rows -1 .. 257 of the oversampled table (stored from index 0); row q, tap m
  // holds the kernel at offset 127 - m + q / 256.
  const double* row(int q) const;
  std::vector<double> rows_;
};

// The taps near the kernel's centre carry nearly all of its weight: their
// products are summed in double precision, the small outer ones in single
// precision, whose rounding stays far below the output's own. Taps
// [inner_first(n), inner_first(n) + n) are the n inner ones: kInnerTaps, or
// kInnerTapsUp converting up, where the 64 taps it leaves to single
// precision add noise near -165 dB, 15 dB below the float output's own
// rounding, and a sixth fewer multiply-adds let converting up, which filters
// more outputs per input frame, keep pace with converting down.
inline constexpr std::size_t kInnerTaps = 128;
inline constexpr std::size_t kInnerTapsUp = 64;
constexpr std::size_t inner_first(std::size_t inner) { return 128 - inner / 2; }

// A run of output frames of every channel. Output i lies at frame at[i] of
// each channel's window (the filter's first tap on it) and uses the taps of
// phase phase[i]: inner_taps + phase·inner holds its `inner` inner taps in
// double precision (tap inner_first(inner) first), outer_taps + phase·kTaps
// all 256 in single precision (of which the outer ones are used). Each channel's
// window is given in both precisions. The outputs go to `out` interleaved,
// count × channels floats. Channels are filtered in pairs that share the
// taps' loads. SIMD where the processor has it: 256-bit, or 512-bit for
// outputs filtered by phase.
struct FilterRun {
  const double* const* windows;
  const float* const* windows_single;
  std::size_t channels;
  const double* inner_taps;
  const float* outer_taps;
  // kInnerTaps or kInnerTapsUp.
  std::size_t inner = kInnerTaps;
  // Outputs between two uses of the same phase (0: no such period): those
  // outputs are then filtered together, the phase's taps loaded once.
  std::size_t period = 0;
  // 512-bit vectors where the processor has them (tests turn them off to
  // check the 256-bit path against them).
  bool wide = true;
  // With 512-bit vectors, phases whose outputs all lie on the same frame
  // modulo kAlignFrames (shift[phase]) read their input from 64-byte
  // boundaries, with the taps shifted to match (shift_taps): aligned_inner +
  // phase·aligned_inner_size(inner), aligned_outer +
  // phase·aligned_outer_size(inner). Null: none.
  const std::uint8_t* shift = nullptr;
  const double* aligned_inner = nullptr;
  const float* aligned_outer = nullptr;
  // With 512-bit vectors and without aligned reading, two phases whose
  // outputs lie on the same alignment share their input's loads (tests turn
  // it off to compare: the outputs are the same either way).
  bool share_loads = true;
  // Each output lies the same number of frames after the one a period before
  // it (as the converter steps): needed for the sharing.
  bool even_steps = false;
};
void filter_run(const FilterRun& run, const std::uint32_t* at, const std::uint32_t* phase,
                std::size_t count, float* out);
// Windows laid out in one block, channel c + 1's kChannelStride frames after
// channel c's in both precisions, are filtered two channels per address:
// fewer addresses than the processor has registers for.
inline constexpr std::size_t kChannelStride = 1296;

// Aligned reading: an output at window frame a reads from b = a - shift, shift
// = a mod kAlignFrames; with n inner taps and f = inner_first(n), window
// frames b + [f, f + n + kAlignFrames) in double precision, b + [0, f) and
// b + [f + n + kAlignFrames, 272) in single (with 128: [64, 208), [0, 64) and
// [208, 272)). Every window then needs kAlignFrames frames of zeros past its
// end.
inline constexpr std::size_t kAlignFrames = 16;
constexpr std::size_t aligned_inner_size(std::size_t inner) { return inner + kAlignFrames; }
constexpr std::size_t aligned_outer_size(std::size_t inner) { return 256 - inner; }
// The 256 taps of one phase (tap m on window frame a + m) laid out for
// aligned reading with `shift` (< kAlignFrames) and `inner_count` inner taps.
void shift_taps(const double* taps, std::size_t shift, std::size_t inner_count, double* inner,
                float* outer);
// Whether filter_run reads aligned here (the processor has 512-bit vectors).
bool aligned_reading_available();

}  // namespace orvane::audio_core::resample
