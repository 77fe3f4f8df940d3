#pragma once
// A selection: the ranges of a target sound that sound like a seed sound,
// best first. Starts the worker on first use, resolves both keys, waits for
// both files' segments, ranks and trims. Blocks; a pool thread.
#include <optional>
#include <vector>

#include "domain_segments/service.h"

namespace orvane::domain::segments {

struct SegmentSelectResult {
  std::vector<FrameRange> segments;       // empty on failure
  std::optional<SegmentFailure> failure;  // nothing: ready
};

SegmentSelectResult select_similar_segments(SegmentService& service, FileKey seed, FileKey target);

}  // namespace orvane::domain::segments
