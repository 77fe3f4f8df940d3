#pragma once
// Full-scan generations: a library's generation row (core.db
// library_full_scan), the per-file stamps (file_scan_gens), the scan-pending
// marker in the library's scan_meta, the work lists drawn from them, and the
// pruning of rows that point at files that no longer exist.
#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

// One library's generation row; a library without a row reads as all zeros.
struct FullScanState {
  std::int64_t full_gen = 0;      // generation in force (0: none)
  std::int64_t full_gen_hwm = 0;  // highest generation ever handed out
  std::int64_t prev_gen = 0;      // generation in force before the running scan
  bool active = false;            // a generation is open
  bool seg_pending = false;       // the similarity segment must be rebuilt
  bool operator==(const FullScanState&) const = default;
};

using FileIdSet = std::unordered_set<std::int64_t>;

// Reads the row on a core connection the caller already holds.
[[nodiscard]] Result<FullScanState, DbError> read_full_scan_state(Connection& core,
                                                                  std::string_view uuid);
[[nodiscard]] Result<FullScanState, DbError> load_full_scan_state(Db& db, std::string_view uuid);
// Opens a new generation (max(full_gen, hwm) + 1), or with `resume` keeps a
// running one. One BEGIN IMMEDIATE transaction. Errors: Sqlite.
[[nodiscard]] Result<void, DbError> begin_full_scan_generation(Db& db, std::string_view uuid,
                                                               bool resume);
// Closes the running generation: keeps it when `completed`, else restores the
// previous one. Nothing when none is running. Errors: Sqlite.
[[nodiscard]] Result<void, DbError> commit_full_scan_generation(Db& db, std::string_view uuid,
                                                                bool completed);
// Every id of the library's lib.files. Errors: LibraryMissing, Sqlite.
[[nodiscard]] Result<FileIdSet, DbError> list_library_file_ids(Db& db, std::string_view uuid);
// Deletes the stamps of files not in `existing`, all or nothing.
[[nodiscard]] Result<void, DbError> prune_file_scan_gens(Db& db, std::string_view uuid,
                                                         const FileIdSet& existing);
// The scan_meta key that says a queued scan tags its sounds by UCS names.
inline constexpr const char* kScanUcsAutotagKey = "scan_ucs_autotag";

// Writes "scan_pending" = 2 (initial registration), 3 (full scan) or 1, and
// with it whether the scan tags its sounds by their UCS names
// ("scan_ucs_autotag" = 1, absent when not), so a scan cut short is taken up
// again as it was asked for. Errors: Db (LibraryMissing when the library's
// files are gone, ...).
[[nodiscard]] Result<void, LibraryError> set_scan_pending(Db& db, std::string_view uuid,
                                                          bool initial_registration,
                                                          bool full_scan, bool ucs_autotag = false);

// ---- work lists ------------------------------------------------------------

struct UnanalyzedFile {
  std::int64_t id = 0;
  std::string relative_path;
};

// Files still needing metadata, ascending id: analyzed_at NULL, and in
// `full_mode` also files whose meta_gen stamp is behind full_gen.
[[nodiscard]] Result<std::vector<UnanalyzedFile>, LibraryError> list_unanalyzed_files(
    Db& db, std::string_view uuid, bool full_mode);

inline constexpr std::string_view kClapExtractorName = "clap-htsat-unfused-int8";
inline constexpr std::int64_t kClapExtractorVersion = 2;

struct AnalysisWorkItem {
  std::filesystem::path path;  // the file on disk (locate_library_file)
  std::int64_t id = 0;
  std::uint64_t extra = 0;     // left 0 here; the consumer's own field
  bool needs_waveform = false;
  bool needs_embedding = false;
};

// Files needing a waveform or a current embedding, keyed by file id.
// Errors: LibraryMissing unchanged; other failures of the waveform half as
// Other with their display text.
[[nodiscard]] Result<std::map<std::int64_t, AnalysisWorkItem>, DbError> collect_analysis_work(
    Db& db, std::string_view uuid, const std::string& root);

// What the background analysis asks of the scan coordinator.
class ScanCoordinatorAccess {
 public:
  virtual ~ScanCoordinatorAccess() = default;
  virtual bool is_scanning(std::uint32_t library_id) = 0;
  // How many times a scan has claimed the library (0 when never).
  virtual std::uint64_t scan_epoch(std::uint32_t library_id) = 0;
  // Whether a cancellation of the library's scan has been requested.
  virtual bool cancel_requested(std::uint32_t library_id) = 0;
};

struct AnalysisStopContext {
  std::function<bool()> app_exiting;                // true once the application exits; may be empty
  ScanCoordinatorAccess* coordinator = nullptr;     // may be absent
  std::uint64_t captured_epoch = 0;                 // scan_epoch when the work began
  std::uint32_t library_id = 0;
};
// True when the application exits, the library is being scanned, or a scan
// claimed it since the work began.
bool analysis_stop_requested(const AnalysisStopContext& context);

// ---- pruning -----------------------------------------------------------------

// Collection items of files not in `existing`, all or nothing.
[[nodiscard]] Result<void, DbError> prune_list_items(Db& db, std::uint32_t library_id,
                                                     const FileIdSet& existing);
// Embedding rows of files no longer in the library; returns rows deleted.
[[nodiscard]] Result<std::uint64_t, DbError> prune_audio_features(Db& db, std::string_view uuid);
[[nodiscard]] Result<void, DbError> delete_library_audio_features(Db& db, std::string_view uuid);

}  // namespace orvane::infra::database
