// Decode-to-peaks time for one long FLAC, MP3 and WAV against FFmpeg decoding
// the same file to nothing (`ffmpeg -f null -`), timed in the same run. The
// files (5 minutes, stereo, 44.1 kHz) are made with sox, flac and lame into a
// temporary folder. Reports both times and ours over FFmpeg's (target: <= 1.2).
// WAV goes through the PCM decoder, FLAC and MP3 through the compressed reader.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio_core/compressed_reader.h"
#include "audio_core/pcm_decoder.h"
#include "audio_core/peaks.h"
#include "audio_core/probe.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace orvane::audio_core;

constexpr int kSeconds = 300;
constexpr std::size_t kBlockFrames = 4096;
constexpr std::uint64_t kPeakWidth = 2000;

const fs::path& workdir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "orvane-bench-decode";
    fs::create_directories(d);
    const std::string wav = (d / "long.wav").string();
    if (!fs::exists(d / "long.mp3")) {
      const std::string cmd =
          "sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(kSeconds) +
          " sine 440 sine 660 gain -6 && flac --silent -f -o '" + (d / "long.flac").string() +
          "' '" + wav + "' && lame --quiet -b 192 '" + wav + "' '" + (d / "long.mp3").string() +
          "'";
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return d;
  }();
  return dir;
}

double decode_to_peaks(const fs::path& file) {
  const auto start = Clock::now();
  auto info = parse_audio_file(file);
  if (!info) std::abort();
  const std::uint64_t total = info->total_samples;
  const std::size_t channels = info->channels;
  WaveformAnalysis analysis{new_peaks_builder(channels, total, kPeakWidth),
                            new_spectrum_builder(channels, total, info->sample_rate)};
  std::vector<float> block(kBlockFrames * channels);
  if (info->format_type == "wav") {
    auto decoder = open_pcm_decoder(file, *info);
    if (!decoder) std::abort();
    for (;;) {
      auto n = read_pcm_frames(*decoder, block);
      if (!n || *n == 0) break;
      analysis.analyse_block(block.data(), *n * channels);
    }
  } else {
    auto reader = open_compressed_reader(file, *info);
    if (!reader) std::abort();
    for (;;) {
      auto n = read_compressed_frames(*reader, block.data(), block.size());
      if (!n || *n == 0) break;
      analysis.analyse_block(block.data(), *n * channels);
    }
  }
  analysis.finish();
  benchmark::DoNotOptimize(analysis.peaks.maxs());
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ffmpeg_null(const fs::path& file) {
  const std::string cmd =
      "ffmpeg -v error -nostdin -threads 1 -i '" + file.string() + "' -f null -";
  const auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_DecodeToPeaks(benchmark::State& state, const std::string& name) {
  const fs::path file = workdir() / name;
  double ours = 0, ffmpeg = 0;
  for (auto _ : state) {
    ours += decode_to_peaks(file);
    ffmpeg += ffmpeg_null(file);
  }
  const double n = double(state.iterations());
  state.counters["ours_s"] = ours / n;
  state.counters["ffmpeg_null_s"] = ffmpeg / n;
  state.counters["time_ratio_ours_over_ffmpeg"] = ours / ffmpeg;
}
BENCHMARK_CAPTURE(BM_DecodeToPeaks, flac, std::string("long.flac"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DecodeToPeaks, mp3, std::string("long.mp3"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_DecodeToPeaks, wav, std::string("long.wav"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
