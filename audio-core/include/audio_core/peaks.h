#pragma once
// Summaries of a decoded sound built while it streams past, block by block:
// waveform peaks (per channel a row of (min, max) pairs for a given width) and
// spectral centroids (per channel about 200 power-weighted mean frequencies).
// Blocks are interleaved 32-bit floats. One thread feeds a builder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::audio_core {

class WaveformPeaksBuilder {
 public:
  // Adds count / channels whole frames; a trailing partial frame is ignored and
  // non-finite samples are skipped.
  void push_peaks(const float* samples, std::size_t count);
  // Closes the current bucket. A bucket without any finite sample records 0, 0.
  void flush_bucket();
  // The final flush: closes a partly filled bucket, if any.
  void finish();

  std::size_t channels() const { return channels_; }
  std::uint64_t frames_per_bucket() const { return frames_per_bucket_; }
  const std::vector<std::vector<float>>& mins() const { return mins_; }
  const std::vector<std::vector<float>>& maxs() const { return maxs_; }

 private:
  friend WaveformPeaksBuilder new_peaks_builder(std::size_t, std::uint64_t, std::uint64_t);
  WaveformPeaksBuilder() = default;

  std::size_t channels_ = 0;
  std::uint64_t frames_per_bucket_ = 1;
  std::uint64_t frames_in_bucket_ = 0;
  std::vector<float> min_acc_, max_acc_;
  std::vector<std::vector<float>> mins_, maxs_;
};

// `total_frames` 0 means unknown (4800 frames per bucket then). A known length
// needs `target_width` >= 1 and yields at most target_width pairs per channel.
WaveformPeaksBuilder new_peaks_builder(std::size_t channels, std::uint64_t total_frames,
                                       std::uint64_t target_width);

inline constexpr std::size_t kSpectrumFftSize = 1024;
inline constexpr std::size_t kSpectrumBins = kSpectrumFftSize / 2 + 1;

class SpectrumBuilder {
 public:
  SpectrumBuilder(SpectrumBuilder&&) noexcept;
  SpectrumBuilder& operator=(SpectrumBuilder&&) noexcept;
  ~SpectrumBuilder();

  // Adds count / channels whole frames (nothing when count < channels).
  void push_spectrum(const float* samples, std::size_t count);
  // Closes the current segment: one centroid in Hz per channel (0 for silence).
  void emit_centroids();
  // The final emit: closes a partly filled segment, if any.
  void finish();

  std::size_t channels() const;
  std::uint64_t segment_frames() const;
  std::uint64_t frames_in_segment() const;
  const std::vector<std::vector<float>>& centroids() const;

  struct State;

 private:
  friend SpectrumBuilder new_spectrum_builder(std::size_t, std::uint64_t, std::uint32_t);
  explicit SpectrumBuilder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Plans a 1024-point real FFT (single precision). `total_frames` 0 means
// unknown (4800 frames per segment then). Any thread.
SpectrumBuilder new_spectrum_builder(std::size_t channels, std::uint64_t total_frames,
                                     std::uint32_t sample_rate);

// The block sink of analysis runs: peaks, and centroids when asked for.
struct WaveformAnalysis {
  WaveformPeaksBuilder peaks;
  std::optional<SpectrumBuilder> spectrum;

  void analyse_block(const float* samples, std::size_t count);
  void finish();
};

}  // namespace orvane::audio_core
