// Similar segments on one hour of mixed sound effects (files of 10 s to 10
// min, 44.1 and 48 kHz, some stereo; bursts of tones and noise between
// silences): wall time and peak memory of detection and embedding with one
// worker (as the program runs it) and with a pool of workers, and the latency
// of a selection whose two files are already in segments.db (target: under
// 50 ms). The model stand-in runs the real log-mel front end and a fixed
// projection to 512 values; the CLAP network itself is not in this figure.
// ORVANE_BENCH_SEGMENT_MINUTES sets the amount of audio (default 60).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "domain_segments/compute.h"
#include "domain_segments/select.h"
#include "domain_segments/service.h"
#include "infra_models/log_mel.h"
#include "segment_fixtures.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;
using namespace orvane::domain::segments;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Peak resident memory since the last reset, in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long, so substr(6) starts at the padding, which stod skips.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}
// Writing 5 to clear_refs makes Linux set the peak back to the current resident size, so a
// peak_mib() call straight after it reads what the process holds now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Folds a window of any number of frames into 512 sums: each band owns eight neighbouring slots
// and frames eight apart add up in the same one. Band 3 of frame 10 lands in slot 3 * 8 + 2 = 26.
class MelModel final : public SegmentModel {
 public:
  orvane::Result<std::vector<float>, std::string> embed(std::span<const float> window) override {
    auto mel = front_.compute(window);
    std::vector<float> out(512, 0.0f);
    for (std::size_t f = 0; f < mel.frames; ++f)
      for (std::size_t b = 0; b < orvane::infra::models::kMelBands; ++b)
        out[(b * 8 + f % 8) % 512] += mel.values[f * orvane::infra::models::kMelBands + b];
    return out;
  }

 private:
  orvane::infra::models::LogMelFrontEnd front_;
};

// Each session gets a new model with its own front end, so workers with separate hosts share no
// model state.
class BenchHost final : public testing::FakeHost {
 public:
  orvane::Result<std::unique_ptr<SegmentModel>, std::string> create_segment_session() override {
    return std::unique_ptr<SegmentModel>(std::make_unique<MelModel>());
  }
};

struct Corpus {
  std::vector<fs::path> files;
  double seconds = 0;
};

// The fixed seed lets runs of one build with the same minutes measure the same audio.
Corpus make_corpus(const fs::path& dir, double minutes) {
  std::mt19937 rng(39);
  std::uniform_real_distribution<double> length(10.0, 600.0), unit(0.0, 1.0);
  Corpus c;
  for (int n = 0; c.seconds < minutes * 60; ++n) {
    // About 70% of files are shortened: a draw of 100 s gives 30 s, otherwise 110 s. The cap lets
    // the last file pass the requested total by about 10 s at most, before its final burst.
    const double secs =
        std::min(length(rng) * (unit(rng) < 0.7 ? 0.2 : 1.0) + 10.0, minutes * 60 - c.seconds + 10);
    const std::uint32_t rate = n % 2 ? 44100 : 48000;
    const std::uint16_t channels = n % 5 == 0 ? 2 : 1;
    std::vector<float> mono;
    mono.reserve(static_cast<std::size_t>(secs * rate));
    // Each pass appends a whole silence and a whole burst, so a file can end a few seconds past
    // secs.
    while (mono.size() < secs * rate) {
      testing::add_tone(mono, 0.1 + 2.0 * unit(rng), 0, 0.0f, rate);
      const double burst = 0.05 + 4.0 * unit(rng);
      if (unit(rng) < 0.5) {
        testing::add_tone(mono, burst, 100 + 3000 * unit(rng),
                          static_cast<float>(0.05 + 0.6 * unit(rng)), rate);
      } else {
        const auto count = static_cast<std::size_t>(burst * rate);
        const float amp = static_cast<float>(0.05 + 0.5 * unit(rng));
        // The noise fades linearly from full amplitude to almost nothing.
        for (std::size_t i = 0; i < count; ++i)
          mono.push_back(amp * static_cast<float>(unit(rng) * 2 - 1) *
                         static_cast<float>(1.0 - double(i) / count));
      }
    }
    std::vector<float> samples;
    if (channels == 2) {
      for (float x : mono) {
        samples.push_back(x);
        samples.push_back(x * 0.8f);
      }
    } else {
      samples = std::move(mono);
    }
    const auto path = dir / ("f" + std::to_string(n) + ".wav");
    testing::write_wav(path, samples, rate, channels);
    c.files.push_back(path);
    // Counts the length really written, overshoot included; 96000 interleaved stereo samples at 48
    // kHz add 1 s.
    c.seconds += static_cast<double>(samples.size()) / channels / rate;
  }
  return c;
}

struct Run {
  double seconds;
  std::size_t regions;
};

// The calling thread only waits, so threads is the exact number of workers. Each worker keeps its
// host and session slot across files, and its session setup falls inside the measured time.
Run compute_all(const Corpus& c, unsigned threads) {
  std::atomic<std::size_t> next{0}, regions{0};
  const auto t = Clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      BenchHost host;
      SessionSlot slot;
      std::atomic<bool> cancel{false};
      // The shared counter hands each index to one worker, and a worker stops at its first index
      // past the end. Long files therefore don't hold up the others.
      for (std::size_t f; (f = next++) < c.files.size();) {
        auto out = compute_segment_embeddings(c.files[f], slot, host, cancel);
        // A file that fails adds no regions, but its time still counts.
        if (out) regions += out->regions.size();
      }
    });
  }
  for (auto& p : pool) p.join();
  return {seconds_since(t), regions.load()};
}

}  // namespace

int main() {
  const char* env = std::getenv("ORVANE_BENCH_SEGMENT_MINUTES");
  // Text that atof can't read gives 0, which is raised to one minute, so the corpus is never
  // empty.
  const double minutes = env ? std::max(1.0, std::atof(env)) : 60.0;
  orvane::testing::TempDir dir;
  auto t = Clock::now();
  const Corpus corpus = make_corpus(dir / "audio", minutes);
  std::printf("corpus: %zu files, %.1f min of audio, written in %.1f s\n", corpus.files.size(),
              corpus.seconds / 60, seconds_since(t));

  // Drops the peak left by building the corpus, so base is the resident size before any detection.
  reset_peak();
  const double base = peak_mib();
  const Run one = compute_all(corpus, 1);
  const double one_peak = peak_mib();
  std::printf(
      "detect + embed, 1 worker:  %7.2f s wall, %6.0fx real time, %zu regions, peak %.0f MiB (%.0f "
      "MiB above idle)\n",
      one.seconds, corpus.seconds / one.seconds, one.regions, one_peak, one_peak - base);
  // hardware_concurrency() may return 0; the pool then has 2 workers.
  const unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  reset_peak();
  const Run many = compute_all(corpus, n);
  const double many_peak = peak_mib();
  std::printf(
      "detect + embed, %u workers: %7.2f s wall, %6.0fx real time, peak %.0f MiB; pool/1 worker "
      "time ratio %.3f\n",
      n, many.seconds, corpus.seconds / many.seconds, many_peak, many.seconds / one.seconds);

  // Warm selections: every file computed once through the service, then
  // pairs selected again from segments.db.
  auto host = std::make_shared<BenchHost>();
  const std::size_t pairs = std::min<std::size_t>(corpus.files.size(), 20);
  for (std::size_t i = 0; i < pairs; ++i)
    host->add_file(FileKey{static_cast<std::int64_t>(i), 1}, corpus.files[i]);
  SegmentService service(dir / "segments.db", host);
  // Untimed pass pairing file 0 with each file, itself included, so the timed rounds find every
  // file computed.
  for (std::size_t i = 0; i < pairs; ++i)
    select_similar_segments(service, FileKey{0, 1}, FileKey{static_cast<std::int64_t>(i), 1});
  std::vector<double> ms;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < pairs; ++i) {
      const auto s = Clock::now();
      // Pairs each file with its neighbour, wrapping at the end: with 20 files, i = 19 selects
      // files 0 and 19.
      auto r =
          select_similar_segments(service, FileKey{static_cast<std::int64_t>((i + 1) % pairs), 1},
                                  FileKey{static_cast<std::int64_t>(i), 1});
      ms.push_back(seconds_since(s) * 1000);
      if (r.failure) std::printf("selection failed: %s\n", failure_code_text(r.failure->code));
    }
  }
  // The figures below are read by position: 60 timings give the median at index 30 and the 95th
  // percentile at 57.
  std::sort(ms.begin(), ms.end());
  std::printf(
      "warm selection: median %.2f ms, 95th %.2f ms, max %.2f ms over %zu (target < 50 ms; ratio "
      "median/target %.3f)\n",
      ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), ms.size(), ms[ms.size() / 2] / 50.0);
  return 0;
}
