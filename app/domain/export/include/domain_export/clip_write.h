#pragma once
// Writing a planned clip: into a file with no name in the destination (or,
// where its file system cannot make one, "<destination>.part" created new and
// recorded for the start-up sweep; see pending_output.h) through the export
// guard, by a byte copy of the source's samples (uncompressed source at
// speed 1) or by decoding (with the varispeed stage when speed or rate
// change), then flushed to disk and published under the planned name without
// ever replacing a file. Clips carry no metadata of the source.
//
// One worker thread per call; `cancel` is written by another thread and read
// here; `progress` is called on the writing thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "domain_export/clip_plan.h"
#include "domain_export/export_guard.h"

namespace orvane::domain::export_files {

enum class ClipStrategy { ByteCopy, UncompressedDecode, CompressedDecode };

struct ClipOutcome {
  std::uint64_t output_frames = 0;
  std::uint64_t file_size = 0;  // as the file system reports it; 0 when unreadable
  std::uint64_t discarded_frames = 0;
  std::chrono::nanoseconds open_seek{0}, discard{0}, read{0}, resample{0}, write{0}, finalise{0},
      total{0};
  ClipStrategy strategy = ClipStrategy::ByteCopy;
  bool resampled = false;
};

// "非圧縮のバイトコピー", "非圧縮のデコード" or "圧縮のデコード", plus "+リサンプル".
std::string clip_strategy_text(ClipStrategy strategy, bool resampled);

// The one-line summary callers log.
std::string clip_summary_text(const ClipOutcome& outcome, const ClipPlan& plan);

using ClipProgress = std::function<void(double)>;

[[nodiscard]] Result<ClipOutcome, ClipExportError> write_clip(const ClipPlan& plan,
                                                              const ExportGuard& guard,
                                                              const std::atomic<bool>& cancel,
                                                              const ClipProgress& progress);

}  // namespace orvane::domain::export_files
