#pragma once
// What the segment service needs of the program, as one seam: resolving a key
// against the catalogue, the audio model, the analysis governor, thread
// priority, the exit flag, the player's waveform cache and a clock. The
// program's host lives with the commands; tests use a fake over WAV files.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "domain_segments/types.h"

namespace orvane::domain::segments {

struct SegmentResolveError {
  enum class Kind { NotAnalyzed, Unavailable } kind = Kind::Unavailable;
  std::string reason;  // Unavailable: why, for the log
};

// One audio-model session: a 480,000-sample 48 kHz window to its embedding.
// Used by one thread at a time.
class SegmentModel {
 public:
  virtual ~SegmentModel() = default;
  virtual Result<std::vector<float>, std::string> embed(std::span<const float> window) = 0;
};

// The player's waveform of a file: per channel the finest level's (min, max)
// pairs, one per bin.
struct CachedWaveform {
  std::vector<std::vector<std::pair<float, float>>> channels;
  std::uint64_t bin_frames = 1;
  std::uint64_t total_frames = 0;
};

class SegmentHost {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~SegmentHost() = default;
  // Any thread, no lock of the service held.
  virtual Result<SegmentFileInfo, SegmentResolveError> resolve_key(std::int64_t file_id,
                                                                   std::uint32_t library_id) = 0;
  // Error: "CLAP 音声モデルが見つからない", or the runtime's text.
  virtual Result<std::unique_ptr<SegmentModel>, std::string> create_segment_session() = 0;
  // Runs `work` while background analysis is held back.
  virtual void run_governed(const std::function<void()>& work) { work(); }
  virtual void lower_thread_priority() {}
  virtual bool is_exiting() const = 0;
  virtual std::shared_ptr<const CachedWaveform> find_cached_waveform(const std::string& path) = 0;
  virtual Clock::time_point now() const { return Clock::now(); }
};

}  // namespace orvane::domain::segments
