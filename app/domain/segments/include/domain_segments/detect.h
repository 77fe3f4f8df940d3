#pragma once
// Where a file sounds: a 10 ms level envelope fed frame by frame, the runs
// of blocks above a threshold relative to the loudest block, and the probe
// windows whose embeddings stand for each region. Pure; any thread.
#include <cstdint>
#include <vector>

#include "domain_segments/types.h"

namespace orvane::domain::segments {

inline constexpr double kRegionBelowLoudestDb = 40.0;
inline constexpr double kRegionFloorDb = -60.0;
inline constexpr std::uint64_t kGapMergeBlocks = 20;
inline constexpr std::uint64_t kMinRegionBlocks = 15;
inline constexpr std::uint64_t kPaddingBlocks = 3;
inline constexpr std::size_t kMaxWindowsPerRegion = 6;
inline constexpr std::size_t kMaxWindowsPerFile = 128;
inline constexpr std::size_t kMaxRegionsPerFile = 128;

// 10 ms blocks: floor(rate / 100) frames, at least 1 (rate 0 counts as 1).
std::uint32_t envelope_block_frames(std::uint32_t rate);

class Envelope {
 public:
  explicit Envelope(std::uint32_t block_frames);
  // One frame: its mono value and the largest absolute channel sample.
  void feed(float mono, float peak);
  // Closes the last, shorter block when it holds a frame.
  void finish();

  std::uint32_t block_frames() const { return block_frames_; }
  const std::vector<float>& levels() const { return levels_; }  // RMS dB per block
  const std::vector<float>& peaks() const { return peaks_; }    // linear peak per block
  std::uint64_t total_frames() const { return total_; }

 private:
  void close_block();
  std::uint32_t block_frames_;
  std::vector<float> levels_, peaks_;
  double sum_sq_ = 0.0;
  std::uint32_t in_block_ = 0;
  float peak_ = 0.0f;
  std::uint64_t total_ = 0;
};

struct DetectedRegion {
  std::uint64_t start = 0, end = 0;
  std::uint64_t padded_start = 0, padded_end = 0;
  std::vector<FrameRange> windows;  // at most kMaxWindowsPerRegion
};

struct Detection {
  std::vector<DetectedRegion> regions;  // embedded, file order
  std::vector<FrameRange> unembedded;   // (start, end), file order
  float threshold_db = kRegionFloorDb;
};

// The regions of a file from its block levels; `window_frames` is the probe
// window length (10 s at the file's rate).
Detection detect_segments(const std::vector<float>& levels, std::uint32_t block_frames,
                          std::uint64_t total_frames, std::uint64_t window_frames);

}  // namespace orvane::domain::segments
