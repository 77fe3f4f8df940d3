/*
 * Picks the parallelism for background analysis from playback, scan and idle state. Each call
 * reads those inputs first, then takes the state's mutex to update the last busy time and the last
 * decision. Activity brings in the busy value at once; the idle value returns only after
 * idle_delay_ms_ without any.
 */
#include "domain_similarity/governor.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/logging.h"
#include "infra_models/embedding_pool.h"

namespace orvane::domain::similarity {

// An idle parallelism of 0 is raised to 1. Without a given clock, time counts from construction.
GovernorState::GovernorState(std::uint32_t idle_parallelism, std::function<std::uint64_t()> now_ms)
    : idle_parallelism_(std::max<std::uint32_t>(idle_parallelism, 1)), now_ms_(std::move(now_ms)) {
  if (!now_ms_) {
    const auto epoch = std::chrono::steady_clock::now();
    now_ms_ = [epoch] {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - epoch);
      return static_cast<std::uint64_t>(std::max<std::int64_t>(ms.count(), 0));
    };
  }
}

std::uint64_t GovernorState::now_ms() const { return now_ms_(); }

std::uint32_t analysis_governor(GovernorState* state, PlaybackActivity* playback,
                                const std::function<bool()>& scan_busy) {
  if (state == nullptr) {
    return static_cast<std::uint32_t>(infra::models::quarter_pool_size(std::thread::hardware_concurrency()));
  }
  const bool playing = playback != nullptr && playback->playing.load();
  const std::uint64_t counter = playback != nullptr ? playback->changes.load() : 0;
  const bool busy = scan_busy && scan_busy();
  const std::uint64_t now = state->now_ms();

  std::lock_guard lock(state->mutex_);
  // A moved counter restarts the idle wait even when playing is false by now.
  const bool changed = counter != state->playback_seen_;
  state->playback_seen_ = counter;
  std::uint32_t decision = state->busy_parallelism_;
  std::string_view reason;
  if (playing) {
    state->last_busy_ms_ = now;
    reason = "再生検知";
  } else if (busy) {
    state->last_busy_ms_ = now;
    reason = changed ? "再生検知" : "scan/import 中";
  } else if (changed) {
    state->last_busy_ms_ = now;
    reason = "再生検知";
  } else {
    // now was read before the lock, so another thread may have stored a later time: now 100
    // against last 105 gives idle 0, not a huge wrapped number.
    const std::uint64_t idle = now > state->last_busy_ms_ ? now - state->last_busy_ms_ : 0;
    if (idle < state->idle_delay_ms_) {
      reason = "アイドル確定待ち";
    } else {
      decision = state->idle_parallelism_;
      reason = "アイドル継続";
    }
  }
  if (state->segment_work_.load() != 0) {
    // Caps without raising: 4 becomes 1, 0 stays 0.
    decision = decision > 0 ? 1 : 0;
    reason = "類似区間の計算中";
  }
  if (decision != state->last_decision_) {
    logging::info("orvane::similarity", "BG 解析並列度を変更 {}→{} ({})", state->last_decision_, decision, reason);
    state->last_decision_ = decision;
  }
  return decision;
}

}  // namespace orvane::domain::similarity
