#pragma once
// The data of similar segments: the sounding regions of one file with one
// embedding each, the file's level envelope, and what a stored result is
// checked against before it is used again. Plain values, freely copied.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::domain::segments {

inline constexpr const char* kLog = "orvane::similar_segments";

// A sound: a library file, or a scratch item (library_id 0, file_id its id).
struct FileKey {
  std::int64_t file_id = 0;
  std::uint32_t library_id = 0;
  bool operator==(const FileKey&) const = default;
  auto operator<=>(const FileKey&) const = default;
};

// "FileKey { library_id: 3, file_id: 7 }", as log fields show a key.
std::string debug_text(const FileKey& key);

// One region: frames at the file's own rate, ends exclusive. Embedding value
// i stands for embedding[i] * scale.
struct SegmentRegion {
  std::vector<std::int8_t> embedding;
  std::uint64_t padded_start = 0, padded_end = 0;
  std::uint64_t start = 0, end = 0;
  float scale = 0.0f;
  bool operator==(const SegmentRegion&) const = default;
};

struct FrameRange {
  std::uint64_t start = 0, end = 0;
  bool operator==(const FrameRange&) const = default;
};

struct SegmentEmbeddings {
  std::vector<SegmentRegion> regions;  // file order
  std::vector<std::uint8_t> level;     // per 10 ms block: RMS level, level code
  std::vector<std::uint8_t> peak;      // per block: peak level, level code
  std::uint32_t block_frames = 1;
  float max_peak = 0.0f;               // largest block peak, linear
  std::vector<FrameRange> unembedded;  // regions over the region limit
  float threshold_amplitude = 0.0f;    // linear amplitude of the region threshold
  bool operator==(const SegmentEmbeddings&) const = default;
};

// x dB as round((x + 120) * 2), halves away from zero, clamped to 0..255; a
// non-finite level is 255 when positive, else 0.
inline std::uint8_t level_code(double db) {
  if (!std::isfinite(db)) return db > 0 ? 255 : 0;
  const double v = std::round((db + 120.0) * 2.0);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}
inline float level_db(std::uint8_t code) { return static_cast<float>(code) * 0.5f - 120.0f; }

// What the catalogue says about a sound when its segments are asked for. A
// stored result counts only while every validity field still matches.
struct SegmentFileInfo {
  std::string path;          // the audio file, UTF-8
  std::string library_uuid;  // "scratch" for a scratch item
  std::int64_t file_id = 0;
  // Validity fields. base_extractor names the whole-file analysis the result
  // was built beside ("clap-htsat-unfused-int8" with its version); the pooled
  // hash is the FNV-1a hash of that stored analysis value, so a new analysis
  // invalidates the row; full_gen_hwm is the library's full-scan generation
  // mark at resolution (0 for scratch items); root_hash is the FNV-1a hash of
  // the library's root folder, so a library moved elsewhere does not match.
  std::string base_extractor;
  std::uint64_t pooled_hash = 0;
  std::int64_t size_bytes = 0;
  std::int64_t modified_at = 0;
  std::optional<std::int64_t> chunk_hash;
  std::int64_t full_gen_hwm = 0;
  std::int64_t root_hash = 0;
  // The service's purge generation read just before the key was resolved.
  std::uint64_t purge_generation = 0;
};

// 64-bit FNV-1a over the bytes in order (offset basis 14695981039346656037,
// prime 1099511628211).
std::uint64_t fnv1a64(const void* data, std::size_t size);

}  // namespace orvane::domain::segments
