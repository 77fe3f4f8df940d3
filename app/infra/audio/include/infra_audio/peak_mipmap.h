#pragma once
// The transport's zoomable waveform: a pyramid of (min, max) buckets built in
// one decoding pass (level 0 at a power-of-two bucket size, each further level
// merging pairs), min/max bins for any frame range read from the level that
// fits the zoom, and a small process-wide cache of the last three files.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/strict_json.h"

namespace orvane::infra::audio {

struct Bucket {
  float min = 0.0f, max = 0.0f;
};

struct TransportMipmap {
  std::vector<std::vector<std::vector<Bucket>>> levels;  // [channel][level][bucket]
  std::uint64_t base_bucket = 16;  // frames per level-0 bucket, a power of two
  std::uint64_t total_frames = 0;
};

// Builds level 0 while frames stream past. Level 0 never holds more than a
// bound of buckets per channel, set by the channel count: when full,
// neighbours merge and the bucket size doubles, so memory stays bounded
// whatever the file's length.
class PeakMipmapBuilder {
 public:
  PeakMipmapBuilder(std::size_t channels, std::uint64_t expected_frames);
  // Interleaved frames; an incomplete trailing frame is ignored. NaN never
  // replaces a number.
  void push(const float* samples, std::size_t count);
  TransportMipmap finish() &&;

  // Tests check the bound a channel count gives with it.
  std::uint64_t max_buckets_for_tests() const { return max_buckets_; }
  std::uint64_t bucket_frames() const { return bucket_; }

 private:
  void close_bucket();
  void halve();

  std::size_t channels_;
  std::uint64_t max_buckets_;
  std::uint64_t bucket_;
  std::uint64_t in_bucket_ = 0;
  std::uint64_t pushed_ = 0;
  std::vector<Bucket> acc_;
  std::vector<std::vector<Bucket>> lists_;
};

struct TransportRange {
  std::vector<std::pair<std::vector<float>, std::vector<float>>> channels;  // (mins, maxes)
  std::uint64_t start_frame = 0, end_frame = 0, bucket_frames = 0, base_bucket = 0,
                total_frames = 0;
};

inline constexpr std::uint32_t kMaxRangeBins = 8192;

// `bins` (at most 8192) min/max pairs per channel over [start, end), clamped
// to the file; never decodes.
TransportRange transport_range(const TransportMipmap& mipmap, std::uint64_t start,
                               std::uint64_t end, std::uint32_t bins);
json::Json transport_range_json(const TransportRange& range);

// What identifies a file's contents well enough for the cache.
struct TransportKey {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified_ns;
  bool operator==(const TransportKey&) const = default;
};
// None when the file's metadata cannot be read.
std::optional<TransportKey> transport_cache_key(const std::string& path);

class TransportCache {
 public:
  static constexpr std::size_t kCapacity = 3;
  // A hit becomes the most recent entry.
  std::shared_ptr<const TransportMipmap> get(const TransportKey& key);
  // Replaces any entry of the same path; drops the least recently used beyond three.
  void insert(TransportKey key, std::shared_ptr<const TransportMipmap> mipmap);
  void forget(const std::string& path);

 private:
  std::mutex mutex_;
  std::deque<std::pair<TransportKey, std::shared_ptr<const TransportMipmap>>> entries_;
};

// The program's one cache.
TransportCache& transport_cache();

// The cached mipmap of the file at `path` as it is on disk now, if any.
std::shared_ptr<const TransportMipmap> cached_transport_for_path(const std::string& path);

}  // namespace orvane::infra::audio
