// The loop region is double-buffered: the engine writes the slot the decode
// thread is not reading and then flips the selector, so a reader always sees
// one complete region.
#include "audio_core/playback_decoder.h"

namespace orvane::audio_core {

void PlaybackShared::set_loop(const LoopRegion& loop) {
  const int inactive = 1 - active_.load(std::memory_order_acquire);
  auto& s = slots_[inactive];
  s.start.store(loop.loop_start, std::memory_order_relaxed);
  s.end.store(loop.loop_end, std::memory_order_relaxed);
  s.start_out.store(loop.loop_start_out, std::memory_order_relaxed);
  s.end_out.store(loop.loop_end_out, std::memory_order_relaxed);
  s.enabled.store(loop.loop_enabled, std::memory_order_relaxed);
  active_.store(inactive, std::memory_order_release);
}

LoopRegion PlaybackShared::loop() const {
  const auto& s = slots_[active_.load(std::memory_order_acquire)];
  return {s.start.load(std::memory_order_relaxed), s.end.load(std::memory_order_relaxed),
          s.start_out.load(std::memory_order_relaxed), s.end_out.load(std::memory_order_relaxed),
          s.enabled.load(std::memory_order_relaxed)};
}

}  // namespace orvane::audio_core
