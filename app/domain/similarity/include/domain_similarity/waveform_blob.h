#pragma once
// The stored overview of one analysed file: the peak and spectrum
// accumulators that watched its single decode pass, finished and turned into
// the `peaks` and `spectrum` BLOBs of the library's waveform table.
#include <cstdint>
#include <optional>
#include <utility>

#include "audio_core/peaks.h"
#include "infra_audio/waveform_records.h"

namespace orvane::domain::similarity {

// Width of the stored overview: at most this many buckets and columns.
inline constexpr std::uint64_t kOverviewWidth = 200;

// What one file's decode feeds: the accumulators and the facts they need.
struct WaveformSink {
  audio_core::WaveformAnalysis analysis;
  std::uint32_t sample_rate = 0;
  std::uint64_t expected_frames = 0;  // 0 when the reader could not tell
  std::uint64_t received_frames = 0;
};

// A sink for `channels` channels (1..), `expected_frames` (0 unknown) at
// `sample_rate`; plans a 1024-point FFT. Any thread.
WaveformSink new_waveform_sink(std::size_t channels, std::uint64_t expected_frames,
                               std::uint32_t sample_rate);

// A spectral centroid in Hz as the 0..1 value stored: 0 at 20 Hz or below, 1
// at the Nyquist frequency or above (at least 40 Hz as the upper limit),
// logarithmic between.
float centroid_position(float hz, std::uint32_t sample_rate);

// Closes partly filled buckets and columns and converts the centroids.
std::pair<infra::audio::WaveformPeaks, infra::audio::WaveformSpectrum> compute_waveform_peaks(
    WaveformSink&& sink);

// The two BLOBs of one library file, or nothing (logged at debug level) when
// the peaks cannot be stored, e.g. more than 255 channels.
std::optional<infra::audio::WaveformBlobs> serialize_waveform_blob(std::uint32_t library_id,
                                                                   std::int64_t file_id,
                                                                   WaveformSink&& sink);

}  // namespace orvane::domain::similarity
