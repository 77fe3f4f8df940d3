/*
 * Scores the target's regions against the seed's embeddings and yields either the matching
 * regions, best first, or one frame range to use instead. rank_segments drops regions far quieter
 * than the loudest, scores the rest by dot product and hands the survivors to
 * rank_segment_candidates. When either side has no regions, or nothing survives, fallback_range
 * derives a range from the block levels, the cached total and the file length. No state is kept
 * between calls.
 */
#include "domain_segments/rank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace orvane::domain::segments {
namespace {

// Maps a float to an integer that sorts in the same order, with a fixed place for NaN, so the sort
// keeps a strict ordering. Negative values get their lower 31 bits flipped: -1.0 becomes
// 0xC07FFFFF and -2.0 becomes 0xBFFFFFFF, so -1.0 compares greater as a signed integer.
std::int32_t total_order_key(float score) {
  const auto b = std::bit_cast<std::int32_t>(score);
  return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}

std::optional<float> region_peak_db(const SegmentEmbeddings& t, const SegmentRegion& r) {
  if (t.block_frames == 0 || t.level.empty()) return std::nullopt;
  const std::uint64_t blk = t.block_frames;
  const std::uint64_t lo = r.padded_start / blk;
  // Rounds up so that a partly covered last block counts. With 100-frame blocks, frames 150 to 320
  // give lo 1 and hi 4, so blocks 1, 2 and 3 are read.
  const std::uint64_t hi = std::min<std::uint64_t>((r.padded_end + blk - 1) / blk, t.peak.size());
  if (hi <= lo) return std::nullopt;
  const std::uint8_t top = *std::max_element(t.peak.begin() + static_cast<std::ptrdiff_t>(lo),
                                             t.peak.begin() + static_cast<std::ptrdiff_t>(hi));
  return level_db(top);
}

}  // namespace

std::vector<std::size_t> rank_segment_candidates(std::vector<RankCandidate> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const RankCandidate& a, const RankCandidate& b) {
                     const auto ka = total_order_key(a.score), kb = total_order_key(b.score);
                     if (ka != kb) return ka > kb;
                     // Equal scores go to the earlier region; beyond that the stable sort keeps
                     // the input order.
                     return a.padded_start < b.padded_start;
                   });
  std::vector<std::size_t> out;
  out.reserve(candidates.size());
  for (const auto& c : candidates) out.push_back(c.index);
  return out;
}

namespace {

FrameRange unclamped_fallback(const SegmentEmbeddings& t, const CachedTotal& cached_total) {
  const std::optional<std::uint64_t> cached = cached_total ? cached_total() : std::nullopt;
  const bool cached_positive = cached && *cached > 0;
  if (t.block_frames == 0 || t.level.empty()) {
    return cached_positive ? FrameRange{0, *cached} : FrameRange{0, kUnknownEnd};
  }
  const double db = 20.0 * std::log10(std::max(static_cast<double>(t.threshold_amplitude), 1e-10));
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < t.peak.size(); ++i) {
    if (level_db(t.peak[i]) > db) {
      if (!first) first = i;
      last = i;
    }
  }
  if (first) {
    const std::uint64_t start = *first * std::uint64_t{t.block_frames};
    std::uint64_t end = (*last + 1) * std::uint64_t{t.block_frames};
    // The last block may reach past the sound: blocks 2 to 4 of 100 frames give 200 to 500, cut to
    // 450 by a total of 450. A cached total of 0 empties the range and leads to the whole-envelope
    // return.
    if (cached) end = std::min(end, *cached);
    if (end > start) return {start, end};
  }
  if (cached_positive) return {0, *cached};
  return {0, std::uint64_t{t.block_frames} * t.level.size()};
}

}  // namespace

FrameRange fallback_range(const SegmentEmbeddings& t, const CachedTotal& cached_total,
                          std::optional<std::uint64_t> file_frames) {
  FrameRange r = unclamped_fallback(t, cached_total);
  if (file_frames && *file_frames > 0) {
    r.end = std::min(r.end, *file_frames);
    // The range began at or after the end of the file, so the whole file replaces it.
    if (r.start >= r.end) r = {0, *file_frames};
  }
  return r;
}

RankOutcome rank_segments(const SegmentEmbeddings& seed, const SegmentEmbeddings& target,
                          float threshold, float quiet_gate_db, const CachedTotal& cached_total,
                          std::optional<std::uint64_t> file_frames) {
  const std::size_t n = target.regions.size();
  std::vector<std::optional<float>> peaks(n);
  bool any_peak = false;
  float loudest = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    peaks[i] = region_peak_db(target, target.regions[i]);
    if (peaks[i]) {
      any_peak = true;
      if (!std::isnan(*peaks[i])) loudest = std::max(loudest, *peaks[i]);
    }
  }
  const bool gate_on = std::isfinite(quiet_gate_db) && quiet_gate_db > 0 && any_peak;
  // With a loudest peak of -6 dB and a gate of 20 dB, regions below -26 dB are quiet. A region
  // without a peak is never gated and counts as non-quiet.
  const float gate_level = loudest - quiet_gate_db;
  std::vector<bool> quiet(n, false);
  std::size_t non_quiet = 0;
  for (std::size_t i = 0; i < n; ++i) {
    quiet[i] = peaks[i] && gate_on && gate_level > *peaks[i];
    if (!quiet[i]) ++non_quiet;
  }
  if (seed.regions.empty() || target.regions.empty())
    return fallback_range(target, cached_total, file_frames);

  std::vector<std::vector<float>> seeds;
  seeds.reserve(seed.regions.size());
  for (const auto& r : seed.regions) {
    std::vector<float> v(r.embedding.size());
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(r.embedding[k]) * r.scale;
    seeds.push_back(std::move(v));
  }
  std::vector<RankCandidate> candidates;
  for (std::size_t i = 0; i < n; ++i) {
    if (quiet[i]) continue;
    const SegmentRegion& r = target.regions[i];
    float score = -std::numeric_limits<float>::infinity();
    for (const auto& s : seeds) {
      const std::size_t len = std::min(s.size(), r.embedding.size());
      float dot = 0.0f;
      for (std::size_t k = 0; k < len; ++k) dot += static_cast<float>(r.embedding[k]) * s[k];
      dot *= r.scale;
      if (dot > score) score = dot;  // NaN never replaces the maximum
    }
    // A lone non-quiet region is kept whatever its score, since there is nothing to choose
    // between; otherwise the threshold decides.
    if (non_quiet == 1 || score >= threshold) candidates.push_back({i, score, r.padded_start});
  }
  if (candidates.empty()) return fallback_range(target, cached_total, file_frames);
  return RankedRegions{rank_segment_candidates(std::move(candidates))};
}

}  // namespace orvane::domain::segments
