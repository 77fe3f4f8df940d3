#pragma once
// The differential synchronisation of one library's catalogue with a complete
// listing of its folder: changed, moved and removed files in one catalogue
// transaction, new files in batches after it; file ids are never reused.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/fair_gate.h"
#include "base/result.h"
#include "scan/scan_types.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

// A listed file the scan could not read as audio, and the reader's words why.
struct RefusedFile {
  std::string relative_path;
  std::string reason;
};

// How many refused files a summary names (by path); `skipped` counts them all.
inline constexpr std::size_t kRefusedFilesKept = 100;

struct ScanSummary {
  std::uint32_t scanned = 0, unchanged = 0, added = 0, updated = 0, removed = 0, moved = 0,
                rechecked = 0, skipped = 0;
  // The read side of the write gate, held until the caller drops the summary.
  std::unique_ptr<SharedGateGuard> gate;
  std::vector<std::uint32_t> valid_ids;
  // The files this scan added or found changed, in ascending order: new files
  // are stored analysed, so no later list of pending files names them.
  std::vector<std::uint32_t> written_ids;
  // Files counted in `skipped`, at most kRefusedFilesKept, in path order.
  std::vector<RefusedFile> refused;
};

struct ScanOptions {
  std::optional<std::set<std::string>> scope;  // folders ('' = root); absent: whole library
  std::function<bool()> cancelled;
  std::function<void(std::uint32_t processed, std::uint32_t total)> progress;
  // New files parsed and inserted with their metadata: processed, total, the
  // last file written (empty in the first report).
  std::function<void(std::uint32_t, std::uint32_t, const std::string&)> add_progress;
  // The user confirmed that the files the comparison does not find (most or
  // all of them, or those a copy in the library's place lacks) were deleted.
  // It speaks only for the folder the library was scanned in: a folder of
  // another file system at the root (the empty mount point of a disk that is
  // not mounted) keeps the removal held.
  bool confirm_mass_removal = false;
  // Compares and judges the removals as the scan would, then stops: nothing
  // is written and the summary counts what the scan would change.
  bool plan_only = false;
  // A rescan the user asked for of the library's own folder (the one scanned
  // last, or one of a new identity holding some of its files) is that
  // confirmation: files gone from a folder that is there were deleted, where
  // a disk not mounted leaves another folder (or none) at the path, which
  // still holds the removal.
  bool confirm_in_same_folder = false;
  // Whole-library scans only: 0 none, 1 start a new full-scan generation,
  // 2 start one or resume the one still open.
  std::uint8_t full_scan_mode = 0;
  // Each refused file is logged with the reader's reason. A retry of the same
  // comparison leaves that to the first run, which said it already.
  bool log_refusals = true;
};

// A scan, whole or of a few folders, that would delete every row of the
// library, or that brings the removals of the last hour to at least this share
// of the library's rows (with at least kMassRemovalMinRows rows), or that
// would delete any row while the folder at the root is not the one the library
// was last scanned in (a copy put in its place may simply be incomplete),
// needs the caller's confirmation; until then nothing is written.
inline constexpr double kMassRemovalShare = 0.9;
inline constexpr std::uint32_t kMassRemovalMinRows = 20;

// `entries` must come from a complete listing. New files are parsed once and
// inserted analysed, with their metadata rows, in committed batches. Errors:
// Cancelled (nothing written, or only whole batches of new files when it comes
// while they are inserted), Database, MassRemoval (nothing written). Runs on
// the caller's thread; takes the write gate's read side from the commit on,
// per batch while new files are inserted.
Result<ScanSummary, LibrarySyncError> scan_library(database::Db& db, std::uint32_t library_id,
                                                   const std::string& library_uuid,
                                                   const std::filesystem::path& root,
                                                   std::vector<ScanEntry> entries,
                                                   std::int64_t scanned_at, FairGate& write_gate,
                                                   const ScanOptions& options);

// 32 lowercase hex digits over (relative path NFC, NUL, size) lines, sorted.
std::string content_fingerprint(std::vector<std::pair<std::string, std::uint64_t>> files);

}  // namespace orvane::infra::scan
