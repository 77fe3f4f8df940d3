/*
 * Builds waveform peaks for newly placed takes in small slices, so that the host's main thread is
 * not blocked for long. queue_peak_builds starts a build per distinct file and queues those with
 * work left; run_peak_tick, called from the timer, advances them within one shared time budget.
 * Both call the host without holding the queue's mutex, which only covers moving entries in and
 * out.
 */
#include "peaks/peaks.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "api.h"
#include "log.h"

namespace orvane::reaper {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers belong to the host and can go stale between two ticks, so they are validated again
// before each slice.
struct PeakBuild {
  std::string file_name;
  Clock::time_point created;
  Clock::duration longest_slice{};
  ReaProject* project = nullptr;
  MediaItem_Take* take = nullptr;
  PCM_source* source = nullptr;
  unsigned long long steps = 0;
};

struct PeakQueue {
  std::mutex mutex;
  std::deque<PeakBuild> builds;
};
PeakQueue& peak_queue() {
  static auto* q = new PeakQueue();
  return *q;
}

long long whole_ms(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string source_file_name(const RequiredApi& api, PCM_source* source) {
  std::string buffer(4096, '\0');
  api.GetMediaSourceFileName(source, buffer.data(), static_cast<int>(buffer.size()));
  // No terminator within the buffer counts as no name, and the caller then skips the take.
  const auto nul = buffer.find('\0');
  return nul == std::string::npos ? std::string() : buffer.substr(0, nul);
}

enum class Step { Keep, Done };

Step peak_build_step(const RequiredApi& api, PeakBuild& b, Clock::time_point deadline,
                     int (*build_peaks)(PCM_source*, int), bool& refresh) {
  // The order matters: the project is checked first, then the take inside it, and only then is the
  // take asked for its source. The stored source is merely compared until it is known to be the
  // current one.
  if (!api.ValidatePtr2(nullptr, b.project, "ReaProject*") ||
      !api.ValidatePtr2(b.project, b.take, "MediaItem_Take*") ||
      api.GetMediaItemTake_Source(b.take) != b.source) {
    log_line("ピーク: 作る途中でアイテムが無くなった・ソースが変わったので止めた (Undo 等): " + b.file_name);
    return Step::Done;
  }
  const auto slice_start = Clock::now();
  for (;;) {
    // Looked at before each step, so a build whose turn comes after the budget is spent is
    // validated and kept without any work. A single long step can still overrun.
    if (Clock::now() >= deadline) {
      b.longest_slice = std::max(b.longest_slice, Clock::now() - slice_start);
      return Step::Keep;
    }
    ++b.steps;
    // Mode 1 does a piece of the work and returns 0 when nothing is left; mode 2 then finishes the
    // build.
    if (build_peaks(b.source, 1) == 0) break;
  }
  build_peaks(b.source, 2);
  b.longest_slice = std::max(b.longest_slice, Clock::now() - slice_start);
  log_line("ピーク: 作り終えた " + b.file_name + " (" + std::to_string(whole_ms(Clock::now() - b.created)) +
           " ms、mode 1 を " + std::to_string(b.steps) + " 回、タイマ 1 回の最長 " +
           std::to_string(whole_ms(b.longest_slice)) + " ms)");
  refresh = true;
  return Step::Done;
}

}  // namespace

void queue_peak_builds(const std::vector<MediaItem_Take*>& takes) {
  if (takes.empty()) return;
  const RequiredApi* api = required_api();
  const OptionalApi* opt = optional_api();
  if (!api) return;
  if (!opt || !opt->PCM_Source_BuildPeaks) {
    log_line("ピーク: REAPER に PCM_Source_BuildPeaks が無いので、置いた音のピークを作らない (波形は REAPER が作るまで出ない)");
    return;
  }
  ReaProject* project = api->EnumProjects(-1, nullptr, 0);
  std::set<std::string> names;
  {
    std::lock_guard lock(peak_queue().mutex);
    // Files already waiting are put in first, so the insert below refuses them as well as repeats
    // within this call.
    for (const auto& b : peak_queue().builds) names.insert(b.file_name);
  }
  std::deque<PeakBuild> fresh;
  size_t existing = 0;
  Clock::duration longest{};
  for (MediaItem_Take* take : takes) {
    if (!take || !api->ValidatePtr2(project, take, "MediaItem_Take*")) continue;
    PCM_source* source = api->GetMediaItemTake_Source(take);
    if (!source) continue;
    std::string name = source_file_name(*api, source);
    // Three takes of the same file lead to one build, since the peaks belong to the file and not
    // to the take.
    if (name.empty() || !names.insert(name).second) continue;
    const auto before = Clock::now();
    const int begun = opt->PCM_Source_BuildPeaks(source, 0);
    const auto after = Clock::now();
    longest = std::max(longest, after - before);
    // Mode 0 returns 0 when the peaks are already there, so such a file is only counted.
    if (begun != 0) {
      fresh.push_back(PeakBuild{std::move(name), after, {}, project, take, source, 0});
    } else {
      ++existing;
    }
  }
  if (!fresh.empty() || existing > 0) {
    log_line("ピーク: 置いた音 " + std::to_string(takes.size()) + " 件のうち、作り始めた " +
             std::to_string(fresh.size()) + " 件・既にある " + std::to_string(existing) + " 件 (始める 1 件の最長 " +
             std::to_string(whole_ms(longest)) + " ms)");
  }
  std::lock_guard lock(peak_queue().mutex);
  for (auto& b : fresh) peak_queue().builds.push_back(std::move(b));
}

void run_peak_tick() {
  std::deque<PeakBuild> taken;
  {
    std::lock_guard lock(peak_queue().mutex);
    // The whole queue is taken out, so builds queued meanwhile land in an empty one and wait for
    // the next tick.
    taken.swap(peak_queue().builds);
  }
  if (taken.empty()) return;
  const RequiredApi* api = required_api();
  const OptionalApi* opt = optional_api();
  if (!api || !opt || !opt->PCM_Source_BuildPeaks) return;  // never built
  // The 8 ms are shared by all builds of this tick, not granted to each.
  const auto deadline = Clock::now() + std::chrono::milliseconds(8);
  bool refresh = false;
  std::deque<PeakBuild> kept;
  for (auto& b : taken) {
    if (peak_build_step(*api, b, deadline, opt->PCM_Source_BuildPeaks, refresh) == Step::Keep) {
      kept.push_back(std::move(b));
    }
  }
  // One redraw serves all builds finished in this tick.
  if (refresh) api->UpdateArrange();
  std::lock_guard lock(peak_queue().mutex);
  // Pushed to the front in reverse to keep the order: with A and B kept and C newly queued, B goes
  // in first and then A, giving A, B, C.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) peak_queue().builds.push_front(std::move(*it));
}

size_t drop_pending_peaks() {
  std::lock_guard lock(peak_queue().mutex);
  const size_t n = peak_queue().builds.size();
  peak_queue().builds.clear();
  return n;
}

}  // namespace orvane::reaper
