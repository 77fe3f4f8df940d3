#pragma once
// The stored overview of a sound: a peaks record (per channel the min and max
// of about 200 stretches) and a spectrum record (per channel the brightness of
// each stretch), their byte layout in database BLOBs, the JSON form older rows
// may hold, and the JSON form sent to the front-end. Pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/strict_json.h"

namespace orvane::infra::audio {

struct ChannelPeaks {
  std::vector<float> min, max;
};
struct WaveformPeaks {
  std::vector<ChannelPeaks> channels;
  std::uint64_t total_samples = 0;
  std::uint64_t samples_per_peak = 0;
};
struct SpectrumChannel {
  std::vector<float> centroid;  // 0..1 on a log axis from 20 Hz to Nyquist
};
struct WaveformSpectrum {
  std::vector<SpectrumChannel> channels;
  std::uint64_t samples_per_peak = 0;
};

struct WaveformBlobs {
  std::vector<std::byte> peaks;
  std::optional<std::vector<std::byte>> spectrum;  // none: stored as NULL
};

// Peaks record ("RW", version 1, 14-byte header, then per channel P mins and
// P maxes as little-endian f32) and spectrum record ("RS", version 1, 10-byte
// header, then per channel N quantised bytes). Nothing for impossible peaks
// (0 or more than 255 channels, more than 65535 peaks, ragged lists); a
// spectrum of that kind is left out alone.
std::optional<WaveformBlobs> encode_waveform_blob(const WaveformPeaks& peaks,
                                                  const WaveformSpectrum& spectrum);

// A stored value: the binary record, or the JSON form of older rows. Nothing
// (and one debug line) for anything malformed.
std::optional<WaveformPeaks> decode_peaks_blob(std::span<const std::byte> bytes);
std::optional<WaveformSpectrum> decode_spectrum_blob(std::span<const std::byte> bytes);

// {"channels":[{"min":[..],"max":[..]}],"totalSamples":n,"samplesPerPeak":n}
// or null. Floats in their shortest round-trip form; NaN and infinities null.
json::Json peaks_json(const std::optional<WaveformPeaks>& peaks);
// {"channels":[{"centroid":[..]}],"samplesPerPeak":n} or null.
json::Json spectrum_json(const std::optional<WaveformSpectrum>& spectrum);
// One float as the writers above write it.
json::Json float_json(float value);

}  // namespace orvane::infra::audio
