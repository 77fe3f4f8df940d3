// A byte-copy clip export (an uncompressed WAV at speed 1: header written,
// samples copied, flushed and published) against `cp` of the same file, in
// interleaved rounds on the same disk. The size is ORVANE_CLIP_COPY_MB
// (default 64; the figure is for 1024). Prints the median seconds of
// each side, MB/s and the ratio ours/cp (target: about 1, disk speed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "domain_export/clip_plan.h"
#include "domain_export/clip_write.h"
#include "domain_export/export_guard.h"

namespace {

namespace ex = orvane::domain::export_files;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives the lowest n bytes of v, least significant first, as WAV fields are stored: le(48000, 4)
// yields 80 BB 00 00 in hex. Higher bytes are dropped.
std::string le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::uint64_t size_mb() {
  const char* v = std::getenv("ORVANE_CLIP_COPY_MB");
  const long n = v ? std::atol(v) : 64;
  // Text that is not a number reads as 0 and becomes 1. The upper bound keeps the sizes inside the
  // header's 32-bit fields: 4000 MiB is 4,194,304,000 bytes, below 4,294,967,295.
  return static_cast<std::uint64_t>(std::clamp<long>(n, 1, 4000));
}

// 48 kHz stereo 16-bit, `bytes` of samples.
void write_source(const fs::path& p, std::uint64_t bytes) {
  std::ofstream out(p, std::ios::binary);
  // The RIFF size counts what follows its own field: 36 header bytes plus the samples.
  out << "RIFF" << le(36 + bytes, 4) << "WAVE" << "fmt " << le(16, 4) << le(1, 2) << le(2, 2)
      << le(48000, 4) << le(48000 * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(bytes, 4);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
  for (std::uint64_t left = bytes; left > 0;) {
    const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Sorts a copy, so the caller's order stays; v must not be empty. Three rounds give index 1, the
// middle one.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_ClipByteCopyAgainstCp(benchmark::State& state) {
  const std::uint64_t mb = size_mb();
  const std::uint64_t bytes = mb << 20;
  const fs::path dir = fs::temp_directory_path() / ("orvane-clip-copy-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const fs::path src = dir / "source.wav";
  write_source(src, bytes);
  const ex::ExportGuard guard = ex::build_guard_from_roots(ex::GuardRoots{});
  std::atomic<bool> cancel{false};
  std::vector<double> ours, cp;
  bool all_copies = true;
  for (auto _ : state) {
    // The rounds sit inside the single benchmark iteration, so each side gets three timings, taken
    // in turn.
    for (int round = 0; round < 3; ++round) {
      // A frame is 4 bytes (two channels of 2), so bytes / 4 frames from 0 cover the whole source:
      // 16,777,216 frames for 64 MiB. Planning stays outside the timing.
      auto plan = ex::plan_clip(ex::ClipRequest{src, 0, bytes / 4, 1.0}, dir / "out",
                                ex::temp_clip_name());
      if (!plan) {
        state.SkipWithError(plan.error().display().c_str());
        return;
      }
      auto t0 = Clock::now();
      auto outcome = ex::write_clip(*plan, guard, cancel, {});
      ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      // The ratio compares like with like only if each round took the byte-copy path; one other
      // strategy or failure turns the byte_copy counter to 0.
      all_copies = all_copies && outcome && outcome->strategy == ex::ClipStrategy::ByteCopy;
      fs::remove(plan->destination);

      const fs::path copy = dir / "out" / "cp.wav";
      // sync -f flushes the file system holding the copy, so cp is also charged for reaching the
      // disk. Starting the shell counts in its time too.
      const std::string command = "cp '" + src.string() + "' '" + copy.string() + "' && sync -f '" +
                                  copy.string() + "'";
      t0 = Clock::now();
      if (std::system(command.c_str()) != 0) all_copies = false;
      cp.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      fs::remove(copy);
    }
  }
  fs::remove_all(dir);
  const double o = median(ours), c = median(cp);
  state.counters["MB"] = static_cast<double>(mb);
  state.counters["ours_s"] = o;
  state.counters["cp_s"] = c;
  state.counters["ours_MBps"] = static_cast<double>(mb) / o;
  state.counters["cp_MBps"] = static_cast<double>(mb) / c;
  state.counters["ratio_ours_cp"] = o / c;
  state.counters["byte_copy"] = all_copies ? 1 : 0;
}
BENCHMARK(BM_ClipByteCopyAgainstCp)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
