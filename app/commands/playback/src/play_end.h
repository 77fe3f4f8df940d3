#pragma once
// Which of the front-end's play-end requests still count. A sequence number
// carries the page generation in its high 32 bits and a counter in its low
// 32 bits; stale pages and old counters are refused.
#include <cstdint>
#include <optional>

#include "infra_audio/audio_engine.h"

namespace orvane::commands::playback {

// Takes `end` as the play end unless `seq` is stale. The caller holds the lock.
void accept_play_end(infra::audio::PlayEndState& state, std::optional<std::uint64_t> seq,
                     std::optional<std::uint64_t> end);

// Opens the next page generation (1 .. 1048576, then 1 again), forgets the
// play end and returns the new generation. The caller holds the lock.
std::uint64_t begin_play_end_epoch(infra::audio::PlayEndState& state);

}  // namespace orvane::commands::playback
