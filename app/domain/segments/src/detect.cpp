/*
 * Finds the sounding regions of a file from its level envelope. Envelope reduces the decoded
 * frames to one RMS level and one peak per block; detect_segments marks the blocks above a
 * threshold tied to the loudest one, joins them into regions, pads these and lays out the windows
 * to embed. Feed every frame, then call finish, before reading the levels. Regions over the
 * per-file limit are reported as unembedded rather than lost.
 */
#include "domain_segments/detect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::domain::segments {
namespace {

struct Run {
  std::uint64_t start, end;  // blocks
};

// Rounds up without forming a + b - 1, which could overflow.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Up to six windows cover the range end to end, the last one cut: length 25 with window 10 gives
// 0..10, 10..20, 20..25. From seven on, the stride skips windows evenly so that no more than
// kMaxWindowsPerRegion remain.
std::vector<FrameRange> probe_windows(std::uint64_t padded_start, std::uint64_t length,
                                      std::uint64_t window) {
  window = std::max<std::uint64_t>(window, 1);
  const std::uint64_t d = ceil_div(length, window);
  const std::uint64_t n = std::max<std::uint64_t>(d, 1);
  std::uint64_t stride = 1, count = n;
  if (d >= 7) {
    stride = ceil_div(n, kMaxWindowsPerRegion);
    count = ceil_div(n, stride);
  }
  std::vector<FrameRange> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = i * window * stride;
    out.push_back(
        {padded_start + std::min(length, at), padded_start + std::min(length, at + window)});
  }
  return out;
}

}  // namespace

std::uint32_t envelope_block_frames(std::uint32_t rate) {
  return std::max<std::uint32_t>((rate == 0 ? 1 : rate) / 100, 1);
}

Envelope::Envelope(std::uint32_t block_frames)
    : block_frames_(std::max<std::uint32_t>(block_frames, 1)) {}

void Envelope::feed(float mono, float peak) {
  const double v = mono;
  sum_sq_ += v * v;
  if (!std::isnan(peak)) peak_ = std::max(peak_, peak);
  ++in_block_;
  ++total_;
  if (in_block_ == block_frames_) close_block();
}

// Closes a partial last block, averaged over the frames it really has. A second call adds nothing.
void Envelope::finish() {
  if (in_block_ > 0) close_block();
}

void Envelope::close_block() {
  const double rms = std::sqrt(sum_sq_ / static_cast<double>(in_block_));
  levels_.push_back(static_cast<float>(20.0 * std::log10(std::max(rms, 1e-10))));
  peaks_.push_back(peak_);
  sum_sq_ = 0.0;
  in_block_ = 0;
  peak_ = 0.0f;
}

Detection detect_segments(const std::vector<float>& levels, std::uint32_t block_frames,
                          std::uint64_t total_frames, std::uint64_t window_frames) {
  Detection out;
  float loudest = -std::numeric_limits<float>::infinity();
  for (float l : levels)
    if (!std::isnan(l)) loudest = std::max(loudest, l);
  const double threshold =
      std::max(static_cast<double>(loudest) - kRegionBelowLoudestDb, kRegionFloorDb);
  out.threshold_db = static_cast<float>(threshold);

  std::vector<Run> runs;
  for (std::uint64_t i = 0; i < levels.size();) {
    // Written as a negation so that a NaN level counts as quiet and ends a run.
    if (!(levels[i] > threshold)) {
      ++i;
      continue;
    }
    std::uint64_t j = i;
    while (j < levels.size() && levels[j] > threshold) ++j;
    runs.push_back({i, j});
    i = j;
  }
  std::vector<Run> merged;
  for (const Run& r : runs) {
    // Runs are ordered and disjoint, so the unsigned difference cannot wrap. Merging precedes the
    // length check, letting short bursts close together pass as one region.
    if (!merged.empty() && r.start - merged.back().end < kGapMergeBlocks) {
      merged.back().end = r.end;
    } else {
      merged.push_back(r);
    }
  }
  std::vector<Run> kept;
  for (const Run& r : merged)
    if (r.end - r.start >= kMinRegionBlocks) kept.push_back(r);
  if (kept.empty() && !merged.empty()) {
    // A click shorter than the minimum is still what the file holds.
    const Run* longest = &merged.front();
    for (const Run& r : merged)
      if (r.end - r.start > longest->end - longest->start) longest = &r;
    kept.push_back(*longest);
  }

  const std::uint64_t blk = block_frames;
  std::vector<DetectedRegion> regions;
  std::size_t windows = 0;
  for (const Run& r : kept) {
    DetectedRegion region;
    region.start = std::min(total_frames, r.start * blk);
    // The last block may be partial: 3 blocks of 480 frames end at 1440, cut to a total of 1000.
    region.end = std::min(total_frames, r.end * blk);
    const std::uint64_t pad = kPaddingBlocks * blk;
    region.padded_start = region.start > pad ? region.start - pad : 0;
    region.padded_end = std::min(total_frames, region.end + pad);
    const std::uint64_t length = region.padded_end - region.padded_start;
    if (length == 0) continue;
    region.windows = probe_windows(region.padded_start, length, window_frames);
    windows += region.windows.size();
    regions.push_back(std::move(region));
  }
  if (windows > kMaxWindowsPerFile) {
    // Each region has at least one window, so this only shortens, keeping the first.
    for (auto& r : regions) r.windows.resize(1);
  }
  const std::size_t count = regions.size();
  if (count > kMaxRegionsPerFile) {
    std::vector<bool> keep(count, false);
    // Spreads the kept regions over the file: with 5 regions and a limit of 3, indexes 0, 1 and 3
    // stay.
    for (std::size_t j = 0; j < kMaxRegionsPerFile; ++j)
      keep[j * count / kMaxRegionsPerFile] = true;
    for (std::size_t i = 0; i < count; ++i) {
      if (keep[i]) {
        out.regions.push_back(std::move(regions[i]));
      } else {
        out.unembedded.push_back({regions[i].start, regions[i].end});
      }
    }
  } else {
    out.regions = std::move(regions);
  }
  return out;
}

}  // namespace orvane::domain::segments
