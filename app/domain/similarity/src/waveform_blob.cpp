/*
 * Turns decoded audio into the waveform that gets stored: a sink is set up with builders for peaks
 * and spectrum, fed by the decode, then finished, read out and encoded. The sink must have taken
 * the audio before it is handed on, and that last step uses it up.
 */
#include "domain_similarity/waveform_blob.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/logging.h"

namespace orvane::domain::similarity {

namespace audio = infra::audio;

WaveformSink new_waveform_sink(std::size_t channels, std::uint64_t expected_frames,
                               std::uint32_t sample_rate) {
  return WaveformSink{
      audio_core::WaveformAnalysis{
          audio_core::new_peaks_builder(channels, expected_frames, kOverviewWidth),
          audio_core::new_spectrum_builder(channels, expected_frames, sample_rate)},
      sample_rate, expected_frames, 0};
}

// Places a frequency on a logarithmic scale from 20 Hz (0) to half the sample rate (1). At 48000
// Hz, 1000 Hz gives (6.908 - 2.996) / 7.090, about 0.55.
float centroid_position(float hz, std::uint32_t sample_rate) {
  constexpr float kLn20 = 2.9957323f;
  // The floor of 40 Hz keeps the span at ln 2 or more, so a tiny or zero sample rate cannot make
  // the division below fail.
  const float nyquist = std::max(static_cast<float>(sample_rate) / 2.0f, 40.0f);
  const float span = std::log(nyquist) - kLn20;
  // Written as a negation so that NaN lands here too and gives 0.
  if (!(hz > 20.0f)) return 0.0f;
  return std::clamp((std::log(hz) - kLn20) / span, 0.0f, 1.0f);
}

std::pair<audio::WaveformPeaks, audio::WaveformSpectrum> compute_waveform_peaks(WaveformSink&& sink) {
  sink.analysis.finish();
  const auto& builder = sink.analysis.peaks;
  audio::WaveformPeaks peaks;
  // The frames the decode gave: the reader reads to the stream's end, past a
  // header that counted fewer.
  peaks.total_samples = sink.received_frames != 0 ? sink.received_frames : sink.expected_frames;
  peaks.samples_per_peak = builder.frames_per_bucket();
  for (std::size_t c = 0; c < builder.channels(); ++c) {
    peaks.channels.push_back({builder.mins()[c], builder.maxs()[c]});
  }
  audio::WaveformSpectrum spectrum;
  // Without a spectrum builder the returned spectrum keeps no channels.
  if (sink.analysis.spectrum) {
    const auto& columns = *sink.analysis.spectrum;
    spectrum.samples_per_peak = columns.segment_frames();
    for (const auto& row : columns.centroids()) {
      audio::SpectrumChannel channel;
      channel.centroid.reserve(row.size());
      for (float hz : row) channel.centroid.push_back(centroid_position(hz, sink.sample_rate));
      spectrum.channels.push_back(std::move(channel));
    }
  }
  return {std::move(peaks), std::move(spectrum)};
}

std::optional<audio::WaveformBlobs> serialize_waveform_blob(std::uint32_t library_id,
                                                            std::int64_t file_id,
                                                            WaveformSink&& sink) {
  auto [peaks, spectrum] = compute_waveform_peaks(std::move(sink));
  auto blobs = audio::encode_waveform_blob(peaks, spectrum);
  // A failed encoding is no error for the caller, who gets an empty optional.
  if (!blobs) {
    logging::record(logging::Level::Debug, "orvane::similarity", "波形 BLOB のシリアライズに失敗 (skip)",
                    {{"library_id", std::to_string(library_id)}, {"file_id", std::to_string(file_id)}});
  }
  return blobs;
}

}  // namespace orvane::domain::similarity
