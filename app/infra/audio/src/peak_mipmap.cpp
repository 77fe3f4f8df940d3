/*
 * Reduces interleaved audio to per-channel (min, max) buckets at several resolutions and answers
 * range queries from them. The builder fills level 0 while samples stream in, doubling the bucket
 * length whenever the level is full, and finish() derives the coarser levels by merging pairs.
 * transport_range then picks one level to suit the requested bin width, and transport_range_json
 * turns the result into JSON. Finished mipmaps are shared through a small mutex-guarded cache
 * whose key changes with the file's size or modification time.
 */
#include "infra_audio/peak_mipmap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "infra_audio/waveform_records.h"

namespace orvane::infra::audio {
namespace {

constexpr std::uint64_t kPairBudget = 1048576;  // (min, max) pairs of level 0, all channels
constexpr std::uint64_t kMinBucket = 16;
// An accumulator starts at (+inf, -inf), so the first real sample replaces both ends.
constexpr float kInf = std::numeric_limits<float>::infinity();

// fmin/fmax take the number when one side is NaN.
Bucket merge(const Bucket& a, const Bucket& b) {
  return {std::fmin(a.min, b.min), std::fmax(a.max, b.max)};
}

// An odd last bucket is carried over unmerged, so 5 buckets become 3.
std::vector<Bucket> merged_pairs(const std::vector<Bucket>& in) {
  std::vector<Bucket> out;
  out.reserve((in.size() + 1) / 2);
  for (std::size_t i = 0; i < in.size(); i += 2) {
    out.push_back(i + 1 < in.size() ? merge(in[i], in[i + 1]) : in[i]);
  }
  return out;
}

// Stops at 2^63, since one more shift would give 0 and the loop would never end.
std::uint64_t pow2_at_least(std::uint64_t v) {
  std::uint64_t p = 1;
  while (p < v && p < (std::uint64_t{1} << 63)) p <<= 1;
  return p;
}

}  // namespace

// expected_frames only sets the starting bucket length; a wrong guess is corrected by halve().
// With 2 channels and 10000000 frames, max_buckets_ is 524288, per rounds up to 20 and bucket_
// becomes 32.
PeakMipmapBuilder::PeakMipmapBuilder(std::size_t channels, std::uint64_t expected_frames)
    : channels_(std::max<std::size_t>(channels, 1)) {
  const std::uint64_t b = channels_ > kPairBudget ? 0 : kPairBudget / channels_;
  // Kept even and at least 2, so a full level splits into whole pairs in halve() and no short
  // bucket ends up in the middle of the list.
  max_buckets_ = b < 3 ? 2 : b & ~std::uint64_t{1};
  const std::uint64_t per = expected_frames / max_buckets_ + (expected_frames % max_buckets_ != 0);
  bucket_ = pow2_at_least(std::max(per, kMinBucket));
  acc_.assign(channels_, Bucket{kInf, -kInf});
  lists_.resize(channels_);
}

// Each call must bring whole frames: samples left over after the last full frame are dropped, not
// kept for the next call.
void PeakMipmapBuilder::push(const float* samples, std::size_t count) {
  const std::size_t frames = count / channels_;
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * channels_;
    for (std::size_t c = 0; c < channels_; ++c) {
      // A NaN sample fails both comparisons and leaves the accumulator as it was.
      if (frame[c] < acc_[c].min) acc_[c].min = frame[c];
      if (frame[c] > acc_[c].max) acc_[c].max = frame[c];
    }
    ++pushed_;
    if (++in_bucket_ == bucket_) {
      close_bucket();
      // The channels' lists grow in step, so the first one speaks for them all.
      if (lists_[0].size() >= max_buckets_) halve();
    }
  }
}

void PeakMipmapBuilder::close_bucket() {
  for (std::size_t c = 0; c < channels_; ++c) {
    auto& list = lists_[c];
    if (list.size() == list.capacity()) {
      // Grow by doubling, but never past the level's bound.
      const std::size_t want = std::min<std::uint64_t>(2 * std::max<std::size_t>(list.size(), 8),
                                                       max_buckets_);
      list.reserve(std::max(want, list.size() + 1));
    }
    list.push_back(acc_[c]);
    acc_[c] = {kInf, -kInf};
  }
  in_bucket_ = 0;
}

// Merges in place: the write index i / 2 never passes the read index i. It runs right after
// close_bucket(), while in_bucket_ is 0, so doubling bucket_ cannot change the length of a
// half-filled bucket.
void PeakMipmapBuilder::halve() {
  for (auto& list : lists_) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; i += 2) {
      list[i / 2] = i + 1 < n ? merge(list[i], list[i + 1]) : list[i];
    }
    list.resize((n + 1) / 2);
  }
  bucket_ *= 2;
}

TransportMipmap PeakMipmapBuilder::finish() && {
  // The last bucket may cover fewer than bucket_ frames; total_frames records the true length.
  if (in_bucket_ > 0) close_bucket();
  TransportMipmap out;
  out.base_bucket = bucket_;
  out.total_frames = pushed_;
  out.levels.resize(channels_);
  for (std::size_t c = 0; c < channels_; ++c) {
    auto& levels = out.levels[c];
    levels.push_back(std::move(lists_[c]));
    levels.back().shrink_to_fit();
    // Even empty input gets one zero bucket, so each channel has a level 0 with something in it.
    // Further levels follow until one bucket is left: 5, 3, 2, 1.
    if (levels.back().empty()) levels.back().push_back({0.0f, 0.0f});
    while (levels.back().size() >= 2) levels.push_back(merged_pairs(levels.back()));
  }
  return out;
}

TransportRange transport_range(const TransportMipmap& m, std::uint64_t start, std::uint64_t end,
                               std::uint32_t bins) {
  TransportRange r;
  const std::uint64_t total = m.total_frames;
  const std::uint64_t base = m.base_bucket;
  const std::uint64_t s = std::min(start, total);
  const std::uint64_t e0 = std::min(end, total);
  const std::uint64_t e = std::max(s, e0);
  r.start_frame = s;
  r.end_frame = e;
  r.base_bucket = base;
  r.total_frames = total;
  r.bucket_frames = base;
  // With no bins asked for, the caller still gets the clamped range and the bucket sizes.
  if (bins == 0) return r;

  const std::uint64_t n = std::min(bins, kMaxRangeBins);
  // Tests the unclamped start, so reversed, empty and past-the-end ranges all give n zero bins per
  // channel.
  if (start >= e0) {
    r.channels.assign(m.levels.size(), {std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f)});
    return r;
  }
  const std::uint64_t span = e - s;
  const double per_bin = std::max(static_cast<double>(span) / static_cast<double>(n), 1.0);
  const std::size_t top = m.levels.empty() ? 0 : m.levels[0].size() - 1;
  // Takes the coarsest level whose bucket still fits in one bin. With base 32 and 100 frames per
  // bin, 64 fits and 128 does not, so level 1 is used.
  std::size_t level = 0;
  while (level < top && static_cast<double>(base << (level + 1)) <= per_bin) ++level;
  const std::uint64_t bucket = base << level;
  r.bucket_frames = bucket;

  for (const auto& levels : m.levels) {
    const auto& buckets = levels[level];
    std::vector<float> mins(n), maxs(n);
    for (std::uint64_t k = 0; k < n; ++k) {
      using Wide = unsigned __int128;
      // The product k * span can exceed 64 bits, hence the wide type. A span of 10 in 4 bins
      // starts them at offsets 0, 2, 5 and 7, without gaps.
      const std::uint64_t a = s + static_cast<std::uint64_t>(Wide{k} * span / n);
      // With more bins than frames the two edges can coincide; a bin still covers at least one
      // frame.
      const std::uint64_t b =
          std::max(s + static_cast<std::uint64_t>(Wide{k + 1} * span / n), a + 1);
      // Rounds outward to whole buckets, so neighbouring bins may share one. Frames 100 to 199
      // with 64-frame buckets read buckets 1 to 3.
      const std::uint64_t first = a / bucket;
      const std::uint64_t last = std::min<std::uint64_t>((b - 1) / bucket + 1, buckets.size());
      Bucket bin{0.0f, 0.0f};
      if (first < last) {
        bin = buckets[first];
        for (std::uint64_t i = first + 1; i < last; ++i) bin = merge(bin, buckets[i]);
      }
      mins[k] = bin.min;
      maxs[k] = bin.max;
    }
    r.channels.emplace_back(std::move(mins), std::move(maxs));
  }
  return r;
}

json::Json transport_range_json(const TransportRange& r) {
  json::Json channels = json::Json::array();
  for (const auto& [mins, maxs] : r.channels) {
    json::Json c = json::Json::object();
    c["min"] = json::Json::array();
    c["max"] = json::Json::array();
    for (float v : mins) c["min"].push_back(float_json(v));
    for (float v : maxs) c["max"].push_back(float_json(v));
    channels.push_back(std::move(c));
  }
  json::Json out = json::Json::object();
  out["channels"] = std::move(channels);
  out["startFrame"] = r.start_frame;
  out["endFrame"] = r.end_frame;
  out["bucketFrames"] = r.bucket_frames;
  out["baseBucket"] = r.base_bucket;
  out["totalFrames"] = r.total_frames;
  return out;
}

// Size and modification time in nanoseconds are part of the key, so a rewritten file misses its
// old entry. A path that cannot be examined has no key.
std::optional<TransportKey> transport_cache_key(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return TransportKey{path, static_cast<std::uint64_t>(st.st_size),
                      std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

// A hit moves to the back of the list, which leaves the least recently used entry at the front,
// where insert() evicts.
std::shared_ptr<const TransportMipmap> TransportCache::get(const TransportKey& key) {
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->first == key) {
      auto entry = std::move(*it);
      entries_.erase(it);
      entries_.push_back(std::move(entry));
      return entries_.back().second;
    }
  }
  return nullptr;
}

void TransportCache::insert(TransportKey key, std::shared_ptr<const TransportMipmap> mipmap) {
  std::lock_guard lock(mutex_);
  // Drops older versions of the same file too, so a path holds at most one entry.
  std::erase_if(entries_, [&](const auto& e) { return e.first.path == key.path; });
  entries_.emplace_back(std::move(key), std::move(mipmap));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

// Callers that already hold the mipmap keep it alive through their shared_ptr.
void TransportCache::forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e.first.path == path; });
}

TransportCache& transport_cache() {
  static TransportCache cache;
  return cache;
}

// Null means either that the file cannot be examined or that its present version is not cached.
std::shared_ptr<const TransportMipmap> cached_transport_for_path(const std::string& path) {
  auto key = transport_cache_key(path);
  return key ? transport_cache().get(*key) : nullptr;
}

}  // namespace orvane::infra::audio
