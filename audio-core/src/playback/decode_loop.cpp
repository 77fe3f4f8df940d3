/*
 * Converts between output and file positions, feeds decoded chunks to the ring and looks for
 * silence on behalf of both decode threads. The threads hand each chunk to the silence tracker
 * before pushing it, so a silence can be published before its samples enter the ring. Waits are
 * short sleeps or timed receives, which lets a thread notice Stop or a closed channel. Results
 * reach the other side through the atomics in PlaybackShared.
 */
#include "playback/decode_loop.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace orvane::audio_core::playback {
namespace {

constexpr auto kRingFullSleep = std::chrono::milliseconds(5);
constexpr auto kDrainStep = std::chrono::microseconds(200);
constexpr auto kDrainLimit = std::chrono::milliseconds(100);
constexpr auto kFinishedWait = std::chrono::milliseconds(100);
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturate(double v) {
  // Written as a negation so that NaN gives 0 as well.
  if (!(v > 0.0)) return 0;
  // As a double this constant is 2^64; casting a value that large would be undefined.
  if (v >= 18446744073709551615.0) return kMax;
  return static_cast<std::uint64_t>(v);
}

float frame_peak(const float* f, std::size_t channels) {
  float peak = 0.0f;
  for (std::size_t c = 0; c < channels; ++c) peak = std::max(peak, std::abs(f[c]));
  return peak;
}

}  // namespace

// A ratio of 1 at speed 2 gives 0.5, so file frame 2000 is output frame 1000. A speed of zero or
// below counts as normal speed.
double output_per_file_frame(double rate_ratio, float speed) {
  return speed > 0.0f ? rate_ratio / double(speed) : rate_ratio;
}
std::uint64_t to_file_frames(std::uint64_t output_pos, double g) {
  return g > 0.0 ? saturate(double(output_pos) / g) : 0;
}
std::uint64_t to_output_frames(std::uint64_t file_frames, double g) {
  return saturate(double(file_frames) * g);
}

bool push_chunk(const DecodeThreadParams& p, const std::vector<float>& chunk) {
  std::size_t done = 0;
  while (done < chunk.size()) {
    const std::size_t n = p.ring->push(chunk.data() + done, chunk.size() - done);
    done += n;
    // Requests are looked at when the ring took nothing, so a push that keeps moving is not
    // interrupted.
    if (n > 0) continue;
    std::this_thread::sleep_for(kRingFullSleep);
    if (auto req = p.requests->try_receive(); req && req->kind == DecodeRequest::Kind::Stop)
      return false;
    if (p.requests->is_closed() && !p.requests->try_receive()) return false;
  }
  return true;
}

void wait_ring_drained(const FloatRing& ring) {
  // The limit keeps a stalled output from holding up the seek.
  const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
  while (ring.available() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kDrainStep);
  }
}

bool idle_while_finished(const DecodeThreadParams& p) {
  auto req = p.requests->receive_for(kFinishedWait);
  // Just the kind is examined here; callers check seek_pending themselves afterwards.
  if (req) return req->kind != DecodeRequest::Kind::Stop;
  return !p.requests->is_closed();
}

// A run carries over from chunk to chunk, so chunks must arrive in playing order, with reset()
// after a seek.
void SilenceTracker::examine(const std::vector<float>& chunk, std::size_t channels,
                             std::uint64_t chunk_pos, std::uint64_t sound_end,
                             PlaybackShared& shared, bool strictly_after,
                             const std::uint64_t* wrap_out, const ScanAhead& scan_ahead) {
  if (!shared.silence_skip_enabled.load() || shared.silence_scanning.load() ||
      shared.silence_found.load() || channels == 0) {
    return;
  }
  const float threshold = shared.silence_threshold.load();
  const std::uint64_t min_frames = std::max<std::uint64_t>(shared.silence_min_frames.load(), 1);
  const std::size_t frames = chunk.size() / channels;
  for (std::size_t i = 0; i < frames; ++i) {
    if (frame_peak(chunk.data() + i * channels, channels) >= threshold) {
      run_ = 0;
      continue;
    }
    // With chunk_pos 100, a minimum of 3 and silence from i = 2, the run starts at 102 and is long
    // enough at i = 4.
    if (run_ == 0) run_start_ = chunk_pos + i;
    if (++run_ < min_frames) continue;

    std::uint64_t end = kMax;
    for (std::size_t j = i + 1; j < frames && end == kMax; ++j) {
      if (frame_peak(chunk.data() + j * channels, channels) >= threshold) end = chunk_pos + j;
    }
    if (end == kMax && wrap_out) end = *wrap_out;
    if (end == kMax) {
      shared.silence_scanning.store(true);
      // Scans from the first output position after this chunk, as no sound followed within it.
      end = scan_ahead(chunk_pos + frames);
      shared.silence_scanning.store(false);
    }
    // Without strictly_after, an end before the start is accepted too, as when playback jumps back
    // in a loop.
    const bool moves = strictly_after ? end > run_start_ : end != run_start_;
    if (end < sound_end && moves) {
      shared.silence_start.store(run_start_);
      shared.silence_end.store(end);
      // Stored last, so whoever sees the flag also sees both positions.
      shared.silence_found.store(true);
    }
    run_ = 0;
    return;
  }
}

}  // namespace orvane::audio_core::playback
