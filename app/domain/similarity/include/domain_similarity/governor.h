#pragma once
// How many analysis threads may work now: all of them only after the
// computer has been idle for 45 s; one while a sound is auditioned, a scan,
// import or database clear runs, or a similar-segment computation runs. The
// analysis threads ask before every file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "infra_audio/audio_emitter.h"

namespace orvane::domain::similarity {

// The one the audio emitter keeps in step (its counter moves on every start
// and stop), so playback holds the analysis back.
using PlaybackActivity = infra::audio::PlaybackActivity;

class GovernorState {
 public:
  // `now_ms`: milliseconds since the state was made (a steady clock unless a
  // test injects its own).
  GovernorState(std::uint32_t idle_parallelism, std::function<std::uint64_t()> now_ms = {});

  std::uint64_t now_ms() const;
  // Raised while a similar-segment computation runs.
  std::atomic<std::uint64_t>& segment_work() { return segment_work_; }

 private:
  friend std::uint32_t analysis_governor(GovernorState*, PlaybackActivity*, const std::function<bool()>&);
  std::mutex mutex_;
  std::uint64_t last_busy_ms_ = 0;
  std::uint64_t playback_seen_ = 0;
  std::uint32_t last_decision_ = 1;
  std::uint32_t busy_parallelism_ = 1;
  std::uint32_t idle_parallelism_;
  std::uint64_t idle_delay_ms_ = 45000;
  std::atomic<std::uint64_t> segment_work_{0};
  std::function<std::uint64_t()> now_ms_;
};

// The decision (at least 1). Without a state: 1 below 4 processors, else
// min(processors / 4, 4). `scan_busy` (may be empty) reports a running scan,
// export, import or database clear. A change is logged once.
std::uint32_t analysis_governor(GovernorState* state, PlaybackActivity* playback,
                                const std::function<bool()>& scan_busy);

}  // namespace orvane::domain::similarity
