#pragma once
// Trimming ranked regions to the audible part of the file: each region is
// widened block by block while its level stays within the offset of the
// region threshold (at most the search window past its padding, never into a
// neighbour), then its edges are placed on the first and last loud peak bin of
// the widened margins. Peak bins come from the player's waveform, from
// decoding the margins, or not at all (the widened range is used as it is).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain_segments/host.h"
#include "domain_segments/types.h"

namespace orvane::domain::segments {

struct PeakBins {
  std::vector<float> values;  // from first_bin on, the bin's peak over all channels
  std::uint64_t bin_frames = 1;
  std::uint64_t first_bin = 0;
};

class LevelSource {
 public:
  virtual ~LevelSource() = default;
  virtual std::uint64_t bin_frames() const = 0;  // at least 1
  virtual std::optional<std::uint64_t> total_frames() const = 0;
  virtual std::optional<PeakBins> peak_bins(std::uint64_t from, std::uint64_t to) = 0;
  virtual bool is_cached() const = 0;
};

std::unique_ptr<LevelSource> cached_level_source(std::shared_ptr<const CachedWaveform> waveform);
std::unique_ptr<LevelSource> no_level_source();

struct TrimmedSegment {
  std::uint64_t start, end;
  std::size_t region;
  bool operator==(const TrimmedSegment&) const = default;
};
struct TrimResult {
  std::vector<TrimmedSegment> segments;  // ranked order
  std::size_t untrimmed = 0;             // regions whose margins had no peak bins
};

TrimResult trim_segments(LevelSource& source, const SegmentEmbeddings& target,
                         const std::vector<std::size_t>& ranked, float level_offset_db,
                         std::uint32_t search_ms);

// The trim of a selection: the cached waveform when the player holds one,
// else the margins decoded on a thread "similar-segments-trim", else none.
std::vector<FrameRange> trim_ranked_segments(SegmentHost& host, const SegmentEmbeddings& target,
                                             const std::vector<std::size_t>& ranked,
                                             const std::string& path, float level_offset_db,
                                             std::uint32_t search_ms);

// The starting state of a per-channel peak computation; only the bin size
// matters here.
struct PeakAccumulator {
  std::vector<std::vector<std::pair<float, float>>> bins;
  std::vector<std::pair<float, float>> current;
  std::uint32_t channels = 1;
  std::uint64_t bin_frames = 16;
  std::uint64_t c = 2;
  std::uint64_t in_bin = 0, frames = 0;
};
PeakAccumulator new_peak_accumulator(std::uint32_t channels, std::uint64_t total_frames);

}  // namespace orvane::domain::segments
