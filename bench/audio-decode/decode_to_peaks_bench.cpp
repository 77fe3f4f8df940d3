// Decode-to-peaks-and-centroids time for one long WAV, FLAC, MP3, M4A and Ogg
// Vorbis file against FFmpeg decoding the same file to nothing (`ffmpeg
// -threads 1 -f null -`). Both sides are measured the same way: each run is a
// process of its own, started through the shell and timed from start to exit
// (ours is this program again with `--decode FILE`), the two interleaved and
// their order alternated round by round. The files (10 minutes, stereo,
// 48 kHz, pink noise: a decoder works as hard on it as on dense field
// recordings, where a sine would flatter it) are made with sox, flac, lame,
// ffmpeg and oggenc into a temporary folder. Prints both medians and ours over
// FFmpeg's, min / median / max over the rounds (target: at most 1.0 for every
// format). WAV goes through the PCM decoder, the others through the
// compressed reader.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
constexpr int kRounds = 5;
constexpr std::size_t kBlockFrames = 4096;
constexpr std::uint64_t kPeakWidth = 2000;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

const fs::path& workdir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "orvane-bench-decode-10min-48k-noise";
    fs::create_directories(d);
    const std::string in = quoted(d / "long.wav");
    auto out = [&](const char* name) { return quoted(d / name); };
    if (!fs::exists(d / "long.ogg")) {
      const std::string cmd =
          "sox -q -n -r 48000 -c 2 -b 16 " + in + " synth " + std::to_string(kSeconds) +
          " pinknoise pinknoise gain -12 && flac --silent -f -o " + out("long.flac") + " " + in +
          " && lame --quiet -b 192 " + in + " " + out("long.mp3") +
          " && ffmpeg -v error -y -i " + in + " -c:a aac -b:a 192k " + out("long.m4a") +
          " && oggenc --quiet -q 5 -o " + out("long.ogg") + " " + in;
      if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return d;
  }();
  return dir;
}

// The measured work: probe, decode, peaks and centroids of one file.
int decode_to_peaks(const fs::path& file) {
  auto info = parse_audio_file(file);
  if (!info) return 1;
  const std::uint64_t total = info->total_samples;
  const std::size_t channels = info->channels;
  WaveformAnalysis analysis{new_peaks_builder(channels, total, kPeakWidth),
                            new_spectrum_builder(channels, total, info->sample_rate)};
  std::vector<float> block(kBlockFrames * channels);
  if (info->format_type == "wav") {
    auto decoder = open_pcm_decoder(file, *info);
    if (!decoder) return 1;
    for (;;) {
      auto n = read_pcm_frames(*decoder, block);
      if (!n || *n == 0) break;
      analysis.analyse_block(block.data(), *n * channels);
    }
  } else {
    auto reader = open_compressed_reader(file, *info);
    if (!reader) return 1;
    for (;;) {
      auto n = read_compressed_frames(*reader, block.data(), block.size());
      if (!n || *n == 0) break;
      analysis.analyse_block(block.data(), *n * channels);
    }
  }
  analysis.finish();
  return analysis.peaks.maxs().empty() || analysis.spectrum->centroids().empty() ? 1 : 0;
}

double timed(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) return decode_to_peaks(argv[2]);
  const std::string self = quoted(fs::canonical("/proc/self/exe"));
  std::printf(
      "decode to peaks + centroids vs ffmpeg -threads 1 -f null, %d s stereo 48 kHz, %d rounds,"
      " each side a process of its own\n",
      kSeconds, kRounds);
  std::printf("%-6s %10s %12s   %s\n", "format", "ours s", "ffmpeg s",
              "ours/ffmpeg min / median / max (target <= 1.0)");
  for (const char* name : {"long.wav", "long.flac", "long.mp3", "long.m4a", "long.ogg"}) {
    const fs::path file = workdir() / name;
    const std::string ours_cmd = self + " --decode " + quoted(file);
    const std::string ffmpeg_cmd =
        "ffmpeg -v error -nostdin -threads 1 -i " + quoted(file) + " -f null -";
    timed(ours_cmd);  // both read the file once before timing: a warm page cache for each
    timed(ffmpeg_cmd);
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < kRounds; ++r) {
      double a = 0, b = 0;
      if (r % 2 == 0) {
        a = timed(ours_cmd);
        b = timed(ffmpeg_cmd);
      } else {
        b = timed(ffmpeg_cmd);
        a = timed(ours_cmd);
      }
      ours.push_back(a);
      theirs.push_back(b);
      ratios.push_back(a / b);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(ratios.begin(), ratios.end());
    std::printf("%-6s %10.3f %12.3f   %.2f / %.2f / %.2f\n", file.extension().c_str() + 1,
                ours[kRounds / 2], theirs[kRounds / 2], ratios.front(), ratios[kRounds / 2],
                ratios.back());
    std::fflush(stdout);
  }
  return 0;
}
