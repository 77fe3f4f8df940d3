#pragma once
// What the PCM and the compressed decode threads share: position arithmetic,
// pushing into the ring, the wait after a seek, and silence detection.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_core/playback_decoder.h"

namespace orvane::audio_core::playback {

inline constexpr std::string_view kLog = "audio_core::playback::engine";
// A cycle produces nothing unless more than this many floats are free.
inline constexpr std::size_t kMinFreeFloats = 1023;
// Reads in a row that may fail before a play gives up: a moment's hiccup of
// the disk is retried, a file deleted, moved or unplugged under the play is
// not waited for (each of the output side's refills would try it again).
inline constexpr int kFailedReadsBeforeGivingUp = 32;

// The reads of one play that failed in a row, and why the play gave up.
class FailedReads {
 public:
  // One more failure; false when the play gives up on it.
  bool retry(std::string why) {
    if (++in_row_ < kFailedReadsBeforeGivingUp) return true;
    reason_ = std::move(why);
    return false;
  }
  void read_ok() { in_row_ = 0; }
  // A run of failures repeats its first: only that one is worth a log line.
  bool first_in_row() const { return in_row_ == 0; }
  // Why the play gave up, or nothing.
  std::optional<std::string> reason() && { return std::move(reason_); }

 private:
  int in_row_ = 0;
  std::optional<std::string> reason_;
};

// Output frames per file frame at the current speed.
double output_per_file_frame(double rate_ratio, float speed);
// Truncating, saturating conversions between output and file positions.
std::uint64_t to_file_frames(std::uint64_t output_pos, double g);
std::uint64_t to_output_frames(std::uint64_t file_frames, double g);

// Pushes the whole chunk, sleeping 5 ms whenever the ring is full. False when a
// Stop arrived meanwhile (the rest of the chunk is abandoned).
bool push_chunk(const DecodeThreadParams& p, const std::vector<float>& chunk);

// After a seek: waits (200 µs steps, 100 ms at most) for the output side to
// empty the ring.
void wait_ring_drained(const FloatRing& ring);

// Waits up to 100 ms for a request while finished. False on Stop or a closed
// channel.
bool idle_while_finished(const DecodeThreadParams& p);

// Finds runs of silence in the pushed chunks and publishes the first long
// enough one that ends before the sound does.
class SilenceTracker {
 public:
  // Scans ahead from an output position and returns where the silence ends.
  using ScanAhead = std::function<std::uint64_t(std::uint64_t from)>;

  void reset() { run_ = 0; }
  // `wrap_out`: output position where the chunk wrapped to the loop start, if
  // it did; that is then the end of a silence running into it.
  void examine(const std::vector<float>& chunk, std::size_t channels, std::uint64_t chunk_pos,
               std::uint64_t sound_end, PlaybackShared& shared, bool strictly_after,
               const std::uint64_t* wrap_out, const ScanAhead& scan_ahead);

 private:
  std::uint64_t run_ = 0;
  std::uint64_t run_start_ = 0;
};

}  // namespace orvane::audio_core::playback
