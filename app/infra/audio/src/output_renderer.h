#pragma once
// The output callback of one play: turns the ring filled by the decoder into
// device buffers, keeps the play position, applies volume, loops and the play
// end, and reports loops and stops through the relay. No lock, no allocation.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio_core/playback_ring.h"
#include "callback_relay.h"
#include "shared_state.h"

namespace orvane::infra::audio {

class OutputRenderer {
 public:
  OutputRenderer(std::shared_ptr<SharedPlaybackState> state,
                 std::shared_ptr<audio_core::FloatRing> ring, std::uint16_t channels,
                 std::shared_ptr<CallbackRelay> relay, std::uint64_t play_serial)
      : state_(std::move(state)),
        ring_(std::move(ring)),
        channels_(channels == 0 ? 1 : channels),
        relay_(std::move(relay)),
        serial_(play_serial) {}

  // One device buffer of `samples` interleaved floats.
  void render(float* out, std::size_t samples);

 private:
  void discard_ring(float* scratch, std::size_t samples);
  void stop(StopReason reason);
  // Ends the play and leaves one notice of it for the relay.
  void end_play(CallbackNotice::Kind kind, StopReason reason);
  bool covered_by_loop(const LoopSlot& loop, std::uint64_t p, const PlayEndSlot& end) const;
  void wrap(const LoopSlot& loop, std::uint64_t target);

  std::shared_ptr<SharedPlaybackState> state_;
  std::shared_ptr<audio_core::FloatRing> ring_;
  std::size_t channels_;
  std::shared_ptr<CallbackRelay> relay_;
  std::uint64_t serial_;
};

}  // namespace orvane::infra::audio
