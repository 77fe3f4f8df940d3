#pragma once
// File frames (the source's own sample instants) and output frames (the
// device's, at the current speed): output = file × ratio / speed. Every
// conversion clamps at 0 and saturates at 2^64 − 1.
#include <cstdint>

namespace orvane::infra::audio {

// ratio / speed; the division is skipped when speed is not above 0.
double output_per_file(double ratio, double speed);

std::uint64_t saturate_u64(double value);
// Start frames and seek targets: truncated.
std::uint64_t output_frame_truncated(std::uint64_t file_frame, double factor);
// Loop bounds: to the nearest integer.
std::uint64_t output_frame_nearest(std::uint64_t file_frame, double factor);
// Play ends: nearest when within 1e-6 of an integer, else rounded up, so the
// last wanted frame is never cut.
std::uint64_t output_frame_play_end(std::uint64_t file_frame, double factor);
// Output position back to file frames, truncated; unchanged when the factor is
// not above 0.
std::uint64_t file_frame_of(std::uint64_t output_frame, double factor);

}  // namespace orvane::infra::audio
