// The audio model's front half on a mixed sound-effects library (the scan
// benchmark's corpus: WAV 16/24-bit, MP3, FLAC, M4A, Ogg at 44.1/48/96 kHz,
// 0.4 to 6 s; ORVANE_BENCH_FILES files, default 10,000): decode once, mono
// downmix, ten-second windows resampled to 48 kHz, log-mel of each window, as
// the background analysis does before the model runs. Prints files per second
// on one thread and on 32, and on the same first 500 files against `ffmpeg
// -threads 1 -f null` decoding each file alone (process start included, as a
// user's script would pay it).
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio_core/probe.h"
#include "domain_similarity/analysis_run.h"
#include "infra_models/log_mel.h"
#include "mixed_corpus.h"
#include "scan/block_decode.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace orvane;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// One file through decode, resampling and log-mel; false when it cannot be read.
bool front_half(const fs::path& file, const infra::models::LogMelFrontEnd& front, std::atomic<std::uint64_t>& windows) {
  auto info = audio_core::parse_audio_file(file);
  if (!info) return false;
  auto reader = infra::scan::open_sample_reader(file.string(), *info);
  if (!reader) return false;
  const auto stride = domain::similarity::embedding_window_stride(reader->info().total_samples, reader->info().sample_rate);
  infra::scan::MonoSegmentOptions mono{[&](std::span<const float> window) -> Result<void, std::string> {
                                         auto mel = front.compute(window);
                                         windows += mel.frames > 0 ? 1 : 0;
                                         return {};
                                       },
                                       stride};
  return infra::scan::decode_file_blocks(std::move(*reader), [](std::span<const float>) {}, mono).has_value();
}

}  // namespace

int main() {
  const char* env = std::getenv("ORVANE_BENCH_FILES");
  const std::size_t count = env ? std::strtoull(env, nullptr, 10) : 10000;
  const fs::path work = fs::temp_directory_path() / ("orvane-embed-front-" + std::to_string(::getpid()));
  const fs::path root = work / "library";
  std::printf("embedding front half: %zu mixed files (decode, 48 kHz windows, log-mel)\n", count);
  if (!bench::make_mixed_corpus(work, root, count)) return 1;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  const infra::models::LogMelFrontEnd front;
  std::atomic<std::uint64_t> windows{0};
  std::atomic<std::size_t> failed{0};
  auto t = Clock::now();
  for (const auto& f : files) failed += front_half(f, front, windows) ? 0 : 1;
  const double one_thread = seconds_since(t);

  {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 32);
    t = Clock::now();
    tbb::parallel_for(std::size_t{0}, files.size(), [&](std::size_t i) {
      thread_local infra::models::LogMelFrontEnd own;
      front_half(files[i], own, windows);
    });
  }
  const double many_threads = seconds_since(t);

  const std::size_t subset = std::min<std::size_t>(500, files.size());
  t = Clock::now();
  for (std::size_t i = 0; i < subset; ++i) front_half(files[i], front, windows);
  const double ours_subset = seconds_since(t);
  t = Clock::now();
  for (std::size_t i = 0; i < subset; ++i) {
    const std::string cmd = "ffmpeg -v error -nostdin -threads 1 -i '" + files[i].string() + "' -f null - 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) ++failed;
  }
  const double ffmpeg_subset = seconds_since(t);

  std::printf("files read: %zu, unreadable: %zu\n", files.size(), failed.load());
  std::printf("ours, 1 thread:   %8.1f files/s\n", static_cast<double>(files.size()) / one_thread);
  std::printf("ours, 32 threads: %8.1f files/s\n", static_cast<double>(files.size()) / many_threads);
  std::printf("first %zu files, 1 thread: ours %.1f files/s, ffmpeg decode alone %.1f files/s, ratio (ours/ffmpeg time) %.3f\n",
              subset, static_cast<double>(subset) / ours_subset, static_cast<double>(subset) / ffmpeg_subset,
              ours_subset / ffmpeg_subset);
  fs::remove_all(work);
  return 0;
}
