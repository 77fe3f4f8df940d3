// Decode-to-peaks-and-centroids time for one long WAV, FLAC, MP3, M4A and Ogg
// Vorbis file against FFmpeg decoding the same file to nothing (`ffmpeg
// -threads 1 -f null -`), interleaved in the same run. The files (10 minutes,
// stereo, 44.1 kHz) are made with sox, flac, lame, ffmpeg and oggenc into a
// temporary folder. Prints both medians and ours over FFmpeg's, min / median /
// max over the rounds (target: at most 1.0 for every format). WAV goes
// through the PCM decoder, the others through the compressed reader.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

constexpr int kSeconds = 600;
constexpr int kRounds = 3;
constexpr std::size_t kBlockFrames = 4096;
constexpr std::uint64_t kPeakWidth = 2000;

const fs::path& workdir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "orvane-bench-decode-10min";
    fs::create_directories(d);
    const std::string in = "'" + (d / "long.wav").string() + "'";
    auto out = [&](const char* name) { return "'" + (d / name).string() + "'"; };
    if (!fs::exists(d / "long.ogg")) {
      const std::string cmd =
          "sox -q -n -r 44100 -c 2 -b 16 " + in + " synth " + std::to_string(kSeconds) +
          " sine 440 sine 660 gain -6 && flac --silent -f -o " + out("long.flac") + " " + in +
          " && lame --quiet -b 192 " + in + " " + out("long.mp3") +
          " && ffmpeg -v error -y -i " + in + " -c:a aac -b:a 192k " + out("long.m4a") +
          " && oggenc --quiet -q 5 -o " + out("long.ogg") + " " + in;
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
  volatile std::size_t sink = analysis.peaks.maxs().size();
  (void)sink;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ffmpeg_null(const fs::path& file) {
  const std::string cmd =
      "ffmpeg -v error -nostdin -threads 1 -i '" + file.string() + "' -f null -";
  const auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  std::printf("decode to peaks + centroids vs ffmpeg -threads 1 -f null, %d s stereo, %d rounds\n",
              kSeconds, kRounds);
  std::printf("%-6s %10s %12s   %s\n", "format", "ours s", "ffmpeg s",
              "ours/ffmpeg min / median / max (target <= 1.0)");
  for (const char* name : {"long.wav", "long.flac", "long.mp3", "long.m4a", "long.ogg"}) {
    const fs::path file = workdir() / name;
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < kRounds; ++r) {
      ours.push_back(decode_to_peaks(file));
      theirs.push_back(ffmpeg_null(file));
      ratios.push_back(ours.back() / theirs.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-6s %10.3f %12.3f   %.2f / %.2f / %.2f\n", file.extension().c_str() + 1,
                ours[kRounds / 2], theirs[kRounds / 2], ratios.front(), ratios[kRounds / 2],
                ratios.back());
  }
  return 0;
}
