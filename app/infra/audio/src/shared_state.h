#pragma once
// What the engine thread, the decoder thread and the output callback of one
// playback engine share. Every field is a single atomic word or a sequence-
// guarded record, so the callback never blocks. The decoder's own part (its
// restart request, speed, loop copy and progress flags) is the audio
// library's PlaybackShared.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio_core/playback_decoder.h"
#include "seq_slot.h"

namespace orvane::infra::audio {

struct LoopSlot {
  std::uint64_t file_start = 0, file_end = 0;  // end frame inclusive
  std::uint64_t out_start = 0, out_end = 0;
  bool enabled = false;
  // The callback acts on a region only when its end lies after its start.
  bool runs() const { return enabled && out_end > out_start; }
};

struct PlayEndSlot {
  std::uint64_t file_frame = 0, out_frame = 0;
  bool present = false;
};

struct SharedPlaybackState {
  std::shared_ptr<audio_core::PlaybackShared> decoder =
      std::make_shared<audio_core::PlaybackShared>();

  std::atomic<std::uint64_t> position{0};  // output frames
  SeqSlot<LoopSlot> loop;
  SeqSlot<PlayEndSlot> play_end;
  std::atomic<std::uint32_t> output_rate{48000};
  std::atomic<std::uint16_t> output_channels{2};
  std::atomic<std::uint64_t> loop_count{0};
  std::atomic<float> volume{1.0f};
  std::atomic<float> speed{1.0f};
  std::atomic<bool> active{false};
  std::atomic<bool> paused{false};
  std::atomic<bool> flush_requested{false};
  std::atomic<bool> restart_requested{false};
  std::atomic<bool> starting{false};
  std::atomic<bool> stop_reported{false};
  // Set by the decoder thread, before it reports the end of its data, when
  // it could not open the file: the play ends as a failure, not as the end.
  std::atomic<bool> decoder_failed{false};

  // Asks the decoder to continue at output frame `frame`, dropping what it
  // buffered before: the callback discards the ring until the decoder has
  // taken the request.
  void request_restart(std::uint64_t frame) {
    restart_requested.store(true);
    decoder->start_frame.store(frame);
    decoder->seek_target.store(frame);
    decoder->flush.store(true);
    decoder->seek_pending.store(true);
  }
  // The decoder's progress reports, cleared for a new play or a seek.
  void clear_decoder_reports() {
    decoder->finished.store(false);
    decoder->loop_wrapped.store(false);
    decoder->silence_scanning.store(false);
  }
};

}  // namespace orvane::infra::audio
