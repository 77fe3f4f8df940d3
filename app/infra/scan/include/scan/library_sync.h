#pragma once
// The library full synchronisation routine shared by the scan queue and the
// watcher: walk the root, synchronise the catalogue, store the content
// fingerprint, run the per-file pass, and close the full-scan generation
// whatever happened.
#include <cstdint>
#include <functional>
#include <string>

#include "base/fair_gate.h"
#include "base/result.h"
#include "scan/file_pass.h"
#include "scan/scan_types.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

struct FullSyncOptions {
  // 0 none (the watcher), 1 new full-scan generation, 2 new or resumed.
  std::uint8_t full_scan_mode = 0;
  // Passed to the generation's commit; the watcher passes false.
  bool completed_full = false;
  bool confirm_mass_removal = false;
  // As ScanOptions: walks and compares, writes nothing (no file pass either).
  bool plan_only = false;
  bool log_refusals = true;  // as ScanOptions
  std::function<bool()> cancelled;
  std::function<void(std::uint32_t processed, std::uint32_t total)> scan_progress;
  std::function<void(std::uint32_t, std::uint32_t, const std::string&)> pass_progress;
};

struct FullSyncSummary {
  std::uint32_t total = 0, reused = 0, added = 0, updated = 0, removed = 0, moved = 0,
                rechecked = 0, skipped = 0, to_analyze = 0, analyzed = 0;
  std::uint64_t total_bytes = 0;
  std::string fingerprint;
};

// The portable-run error when a library's folder has not been found yet.
inline constexpr const char* kRootNotResolvedText =
    "ライブラリのフォルダがこのストレージ内で見つかっていません (ポータブル版の起動時マッチング未解決)";

// Errors: LibraryNotFound, InvalidRoot (no current root), PartialEnumeration,
// Cancelled, MassRemoval, Database, FullScanStateSave. Caller holds the scan
// claim. Takes the write gate's read side only inside the synchronisation and
// around each batch of the file pass, never twice at once. Blocks.
Result<FullSyncSummary, LibrarySyncError> sync_library_full(database::Db& db,
                                                            std::uint32_t library_id,
                                                            FairGate& write_gate,
                                                            const FullSyncOptions& options);

// The content fingerprint of the catalogue's rows as they are now.
Result<std::string, StoreError> catalogue_fingerprint(database::Db& db, const std::string& uuid);

}  // namespace orvane::infra::scan
