/*
 * Converts frame counts through double arithmetic, with saturate_u64 turning the results back into
 * integers.
 */
#include "frame_math.h"

#include <cmath>

namespace orvane::infra::audio {

double output_per_file(double ratio, double speed) { return speed > 0.0 ? ratio / speed : ratio; }

std::uint64_t saturate_u64(double value) {
  // Written as a negation so that NaN also gives 0.
  if (!(value > 0.0)) return 0;
  // The literal rounds to 2^64 as a double; casting that or more would be undefined.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

std::uint64_t output_frame_truncated(std::uint64_t file_frame, double factor) {
  return saturate_u64(static_cast<double>(file_frame) * factor);
}

std::uint64_t output_frame_nearest(std::uint64_t file_frame, double factor) {
  return saturate_u64(std::round(static_cast<double>(file_frame) * factor));
}

std::uint64_t output_frame_play_end(std::uint64_t file_frame, double factor) {
  const double x = static_cast<double>(file_frame) * factor;
  const double nearest = std::round(x);
  // 100.0000004 gives 100, where rounding up alone would give 101; 100.2 gives 101.
  return saturate_u64(std::abs(x - nearest) <= 1e-6 ? nearest : std::ceil(x));
}

std::uint64_t file_frame_of(std::uint64_t output_frame, double factor) {
  if (!(factor > 0.0)) return output_frame;
  return saturate_u64(static_cast<double>(output_frame) / factor);
}

}  // namespace orvane::infra::audio
