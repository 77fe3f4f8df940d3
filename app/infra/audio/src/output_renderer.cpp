#include "output_renderer.h"

#include <algorithm>

namespace orvane::infra::audio {
namespace {

// Refills are asked for while less than this share of the ring is left, on
// top of four device buffers: the compressed decoder answers one request with
// only a few thousand frames, and a small device buffer would otherwise let
// the ring run dry between two requests.
constexpr std::size_t kRefillRingQuarters = 4;

std::uint64_t wrap_target(const LoopSlot& loop, std::uint64_t end_of_buffer) {
  const std::uint64_t over = end_of_buffer - loop.out_end - 1;
  const std::uint64_t target =
      over > UINT64_MAX - loop.out_start ? UINT64_MAX : loop.out_start + over;
  return std::min(loop.out_end, target);
}

}  // namespace

void OutputRenderer::discard_ring(float* scratch, std::size_t samples) {
  while (ring_->available() > 0 && ring_->pop(scratch, samples) > 0) {
  }
}

bool OutputRenderer::covered_by_loop(const LoopSlot& loop, std::uint64_t p,
                                     const PlayEndSlot& end) const {
  return loop.runs() && p <= loop.out_end && loop.file_end <= end.file_frame;
}

void OutputRenderer::stop(StopReason reason) { end_play(CallbackNotice::Kind::Stopped, reason); }

void OutputRenderer::end_play(CallbackNotice::Kind kind, StopReason reason) {
  SharedPlaybackState& s = *state_;
  s.active.store(false);
  s.paused.store(false);
  s.restart_requested.store(false);
  s.flush_requested.store(false);
  s.starting.store(false);
  s.decoder->finished.store(false);
  s.decoder->silence_scanning.store(false);
  s.position.store(0);
  if (!s.stop_reported.exchange(true)) {
    relay_->post({kind, reason, 0, 0, serial_});
  }
}

void OutputRenderer::wrap(const LoopSlot& loop, std::uint64_t target) {
  SharedPlaybackState& s = *state_;
  if (s.decoder->loop_wrapped.exchange(false)) {
    s.position.store(target);
  } else {
    // The decoder went on past the loop end: what it buffered is not wanted.
    float scratch[256];
    discard_ring(scratch, std::size(scratch) - std::size(scratch) % channels_);
    s.request_restart(target);
    s.position.store(target);
  }
  const std::uint64_t count = s.loop_count.fetch_add(1) + 1;
  relay_->post({CallbackNotice::Kind::Loop, StopReason::EndOfFile,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)),
                loop.file_start, serial_});
}

void OutputRenderer::render(float* out, std::size_t samples) {
  SharedPlaybackState& s = *state_;
  std::fill(out, out + samples, 0.0f);
  samples -= samples % channels_;
  if (samples == 0) return;
  if (!s.active.load() || s.paused.load()) return;

  if (s.flush_requested.exchange(false)) {
    discard_ring(out, samples);
    std::fill(out, out + samples, 0.0f);
  }
  if (s.decoder->flush.load()) {
    // The decoder has not taken its restart yet: anything in the ring
    // predates it.
    discard_ring(out, samples);
    if (s.decoder_failed.load()) {
      // It gave up on the file and will never take it.
      end_play(CallbackNotice::Kind::Failed, StopReason::EndOfFile);
      return;
    }
    std::fill(out, out + samples, 0.0f);
    relay_->want_refill();
    return;
  }

  const std::uint64_t p = s.position.load();
  const LoopSlot loop = s.loop.load();
  const float volume = s.volume.load();
  const bool restarting = s.restart_requested.load();
  const bool starting = s.starting.load();

  const std::size_t readable = ring_->available();
  const std::size_t copied = ring_->pop(out, std::min(samples, readable - readable % channels_));
  std::uint64_t frames = copied / channels_;
  for (std::size_t i = 0; i < copied; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f) * volume;

  const bool wrap_predicted = loop.runs() && p <= loop.out_end && p + frames > loop.out_end;
  // A decoder that does not wrap by itself (the compressed one) has put the
  // frames after the loop end in the ring: they are silenced rather than
  // played, and the loop resumes at its start once the decoder has restarted.
  const bool cut_at_loop_end = wrap_predicted && !s.decoder->loop_wrapped.load();
  if (cut_at_loop_end) {
    frames = loop.out_end - p + 1;
    std::fill(out + frames * channels_, out + samples, 0.0f);
  }
  // Also before the first frame: a play that starts at the end, or whose
  // decoder could not open the file, has nothing to wait for. The report is
  // this play's own, as the engine clears it before the decoder starts.
  const bool end_of_data = copied == 0 && ring_->available() == 0 && s.decoder->finished.load() &&
                           !restarting && (!loop.runs() || p > loop.out_end);

  const PlayEndSlot end = s.play_end.load();
  bool end_reached = false;
  if (end.present && p < end.out_frame && frames >= end.out_frame - p &&
      !covered_by_loop(loop, p, end)) {
    frames = end.out_frame - p;
    std::fill(out + frames * channels_, out + samples, 0.0f);
    end_reached = true;
  }
  if ((restarting || starting) && frames > 0) {
    s.restart_requested.store(false);
    s.starting.store(false);
  }
  if (end_reached) {
    stop(StopReason::PlayEndReached);
    return;
  }

  if (frames > 0) {
    const std::uint64_t before = s.position.fetch_add(frames);
    if (cut_at_loop_end) {
      wrap(loop, loop.out_start);
    } else if (wrap_predicted) {
      wrap(loop, wrap_target(loop, p + frames));
    } else {
      const LoopSlot now = s.loop.load();
      if (now.runs() && p <= now.out_end && before + frames > now.out_end) {
        wrap(now, wrap_target(now, before + frames));
      }
    }
  }

  const std::size_t refill_below =
      std::max(4 * samples, ring_->capacity() / kRefillRingQuarters);
  if (ring_->available() < refill_below) relay_->want_refill();

  if (end_of_data && s.decoder_failed.load()) {
    end_play(CallbackNotice::Kind::Failed, StopReason::EndOfFile);
  } else if (end_of_data && !s.decoder->silence_scanning.load()) {
    const bool play_end_ahead = end.present && s.position.load() < end.out_frame &&
                                !covered_by_loop(loop, p, end);
    stop(play_end_ahead ? StopReason::PlayEndReached : StopReason::EndOfFile);
  }
}

}  // namespace orvane::infra::audio
