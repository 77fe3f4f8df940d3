#pragma once
// Which regions of a target resemble the seed: quiet regions set aside, each
// other region scored by its best cosine against the seed's regions, those at
// the threshold ordered best first; when none qualifies, one range over the
// sounding part of the target. Pure; any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "domain_segments/types.h"

namespace orvane::domain::segments {

inline constexpr std::uint64_t kUnknownEnd = 9007199254740991ull;  // 2^53 - 1

struct RankedRegions {
  std::vector<std::size_t> order;  // region indexes, best first, never empty
};
using RankOutcome = std::variant<RankedRegions, FrameRange>;

// The total frame count of the target's cached transport waveform, or nothing;
// asked only when the fallback range is needed.
using CachedTotal = std::function<std::optional<std::uint64_t>()>;

// `file_frames`, the target's length from its header when known, caps the
// fallback range: the last envelope block is usually shorter than the rest.
RankOutcome rank_segments(const SegmentEmbeddings& seed, const SegmentEmbeddings& target,
                          float threshold, float quiet_gate_db, const CachedTotal& cached_total,
                          std::optional<std::uint64_t> file_frames = std::nullopt);

// Higher score first by IEEE 754 total order; equal scores by earlier
// padded_start; stable.
struct RankCandidate {
  std::size_t index;
  float score;
  std::uint64_t padded_start;
};
std::vector<std::size_t> rank_segment_candidates(std::vector<RankCandidate> candidates);

// The range over the blocks louder than the target's threshold amplitude.
FrameRange fallback_range(const SegmentEmbeddings& target, const CachedTotal& cached_total,
                          std::optional<std::uint64_t> file_frames = std::nullopt);

}  // namespace orvane::domain::segments
