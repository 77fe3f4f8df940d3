// The full synchronisation routine: the steps around scan_library that both
// the scan queue and the watcher run.
#include "scan/library_sync.h"

#include <chrono>

#include "base/clock.h"
#include "base/logging.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/libraries.h"
#include "fingerprint.h"
#include "scan/folder_identities.h"
#include "scan/folder_walk.h"
#include "scan/library_scan.h"
#include "store_error.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

// Brings one library's catalogue into line with its folder on disk. run_steps resolves the uuid
// and root, walks the folder, hands the listing to scan_library, then saves folder identities and
// the fingerprint and analyses the files still pending, returning at the first step that fails.
// sync_library_full wraps it so that, except in a plan-only run, the generation is closed after
// success and failure alike. The gate is passed to both scan_library and scan_files_pass, and the
// hold in the scan summary must be released between them. catalogue_fingerprint works from stored
// rows instead of a walk.
constexpr std::string_view kLog = "orvane::scan";

LibrarySyncError no_root() {
  LibrarySyncError e;
  e.kind = LibrarySyncErrorKind::InvalidRoot;
  e.message = kRootNotResolvedText;
  return e;
}

Result<FullSyncSummary, LibrarySyncError> run_steps(database::Db& db, std::uint32_t library_id,
                                                    FairGate& gate,
                                                    const FullSyncOptions& options) {
  auto uuid = database::require_library_uuid(db, library_id);
  if (!uuid) {
    // An error that is not not_found is taken to carry a database error, which is why db() is
    // dereferenced on the next line without a test.
    if (uuid.error().not_found()) return unexpected(LibrarySyncError::library_not_found(library_id));
    return unexpected(LibrarySyncError::database(to_store(*uuid.error().db())));
  }
  auto root_text = database::library_root_by_id(db, library_id);
  if (!root_text) {
    if (root_text.error().db()) return unexpected(LibrarySyncError::database(to_store(*root_text.error().db())));
    return unexpected(LibrarySyncError::library_not_found(library_id));
  }
  // No stored root and an empty one are treated alike, so the walk is not started on an empty
  // path.
  if (!*root_text || (*root_text)->empty()) return unexpected(no_root());
  const std::filesystem::path root = **root_text;

  FolderWalk walk = walk_library_root(root);
  // An incomplete listing stops here, because files the walk could not see would look to
  // scan_library like files that were removed.
  if (!walk.complete()) {
    return unexpected(LibrarySyncError::partial(walk.error_count, walk.root_unreadable));
  }
  // The walk is not given the callback, so a cancel requested while it runs takes effect only
  // here, before anything is written.
  if (options.cancelled && options.cancelled()) return unexpected(LibrarySyncError::cancelled());

  FullSyncSummary out;
  for (const auto& e : walk.files) out.total_bytes += e.size_bytes;
  // Taken from the listing before the synchronisation consumes it.
  const std::string fingerprint = fingerprint_of(walk.files.size(), [&](std::size_t i) {
    // The views point into walk.files, which stays unchanged until fingerprint_of has returned.
    return std::pair<std::string_view, std::uint64_t>(walk.files[i].relative_path,
                                                      walk.files[i].size_bytes);
  });
  ScanOptions scan_options;
  scan_options.cancelled = options.cancelled;
  scan_options.progress = options.scan_progress;
  scan_options.add_progress = options.pass_progress;
  scan_options.confirm_mass_removal = options.confirm_mass_removal;
  scan_options.plan_only = options.plan_only;
  scan_options.full_scan_mode = options.full_scan_mode;
  scan_options.log_refusals = options.log_refusals;
  // Only walk.files is moved away; walk.folders stays usable for save_folder_identities further
  // down.
  auto summary = scan_library(db, library_id, *uuid, root, std::move(walk.files),
                              now_unix_secs(), gate, scan_options);
  ORVANE_TRY(summary);
  out.total = summary->scanned;
  out.reused = summary->unchanged;
  out.added = summary->added;
  out.updated = summary->updated;
  out.removed = summary->removed;
  out.moved = summary->moved;
  out.rechecked = summary->rechecked;
  out.skipped = summary->skipped;
  // A plan ends before identities, fingerprint and the file pass, so its summary carries the scan
  // counts and leaves the fingerprint and analysis fields at their defaults.
  if (options.plan_only) return out;
  save_folder_identities(db, library_id, *uuid, walk.folders);

  out.fingerprint = fingerprint;
  // Stored before the file pass, so a pass that fails or is cancelled later leaves the new
  // fingerprint in place.
  if (auto stored = database::set_content_fingerprint(db, out.fingerprint, library_id); !stored) {
    return unexpected(LibrarySyncError::database(to_store(stored.error())));
  }
  // The file pass takes the gate per batch: a second read hold in this chain
  // would deadlock behind a waiting writer.
  summary->gate.reset();

  auto pending = scan::list_unanalyzed_files(db, *uuid, options.full_scan_mode != 0);
  if (!pending) {
    if (pending.error().db()) return unexpected(LibrarySyncError::database(to_store(*pending.error().db())));
    return unexpected(LibrarySyncError::library_not_found(library_id));
  }
  // New files were parsed and stored as they were inserted; the pass reads
  // the changed ones (and, in a full scan, those of an older generation).
  const std::size_t to_analyze = pending->size() + summary->added;
  // The sum is held in size_t and capped, so a count beyond 32 bits reads as UINT32_MAX rather
  // than a small wrapped number.
  out.to_analyze = static_cast<std::uint32_t>(std::min<std::size_t>(to_analyze, UINT32_MAX));
  FilePassOptions pass_options;
  pass_options.cancelled = options.cancelled;
  pass_options.progress = options.pass_progress;
  auto pass = scan_files_pass(db, *uuid, root, *pending, library_id, gate, pass_options);
  ORVANE_TRY(pass);
  // Compares by subtraction so that the test itself cannot overflow. With 10 added the limit is
  // 4294967285: 4294967290 written gives UINT32_MAX, where a 32-bit sum would wrap to 4.
  out.analyzed = pass->written > UINT32_MAX - summary->added ? UINT32_MAX : pass->written + summary->added;
  return out;
}

}  // namespace

Result<FullSyncSummary, LibrarySyncError> sync_library_full(database::Db& db,
                                                            std::uint32_t library_id,
                                                            FairGate& write_gate,
                                                            const FullSyncOptions& options) {
  auto result = run_steps(db, library_id, write_gate, options);
  if (options.plan_only) return result;
  // Whatever happened: close the generation a scan may have opened.
  if (auto uuid = database::require_library_uuid(db, library_id)) {
    // The flag comes from the caller's options, not from the outcome of run_steps. A failure to
    // close is logged and leaves the returned result as it was.
    if (auto closed = database::commit_full_scan_generation(db, *uuid, options.completed_full);
        !closed) {
      logging::record(logging::Level::Warn, kLog,
                      "フルスキャン世代の終端処理に失敗 (未完了マーカーを残して次回起動で再試行)",
                      {{"library_id", std::to_string(library_id)},
                       {"completed_full", options.completed_full ? "true" : "false"},
                       {"error", closed.error().display()}});
    }
  }
  return result;
}

// Rows come in the order of the unique path index, so the fingerprint is hashed
// as they stream by; only a catalogue holding a path that is not NFC (which a
// scan never stores) is collected and sorted.
Result<std::string, StoreError> catalogue_fingerprint(database::Db& db, const std::string& uuid) {
  using Rows = std::vector<std::pair<std::string, std::uint64_t>>;
  auto fingerprint = dbw::with_library(db, uuid, [](Connection& c) -> Result<std::string, DbError> {
    auto st = c.prepare_cached("SELECT relative_path, size_bytes FROM lib.files ORDER BY relative_path");
    if (!st) return unexpected(DbError(st.error()));
    // next() can only say that there are no more rows, so a read error is parked here and tested
    // before the hash is used. Otherwise a broken read would pass for a shorter catalogue.
    std::optional<DbError> failed;
    std::string path;
    auto next = [&]() -> std::optional<std::pair<std::string_view, std::uint64_t>> {
      auto step = st->step();
      if (!step) {
        failed = DbError(step.error());
        return std::nullopt;
      }
      if (!*step) return std::nullopt;
      auto text = st->get_text(0);
      auto size = st->get_i64(1);
      if (!text || !size) {
        failed = DbError(!text ? text.error() : size.error());
        return std::nullopt;
      }
      // Held outside the lambda because the returned view points into it; the view is good until
      // the next call replaces the text.
      path = std::move(*text);
      return std::pair<std::string_view, std::uint64_t>(
          path, static_cast<std::uint64_t>(std::max<std::int64_t>(*size, 0)));
    };
    auto streamed = sorted_content_fingerprint(next);
    if (failed) return unexpected(std::move(*failed));
    // Streaming may have stopped midway through the rows, so the cached statement is reset before
    // the second query reads the same table.
    st->reset();
    if (streamed) return std::move(*streamed);
    auto all = c.prepare("SELECT relative_path, size_bytes FROM lib.files");
    if (!all) return unexpected(DbError(all.error()));
    Rows out;
    for (;;) {
      auto step = all->step();
      if (!step) return unexpected(DbError(step.error()));
      if (!*step) break;
      auto text = all->get_text(0);
      auto size = all->get_i64(1);
      if (!text) return unexpected(DbError(text.error()));
      if (!size) return unexpected(DbError(size.error()));
      // A negative stored size counts as 0, as in the streaming read, so both ways hash the same
      // values; a bare cast would turn -1 into the largest 64-bit number.
      out.emplace_back(std::move(*text), static_cast<std::uint64_t>(std::max<std::int64_t>(*size, 0)));
    }
    return content_fingerprint(std::move(out));
  });
  if (!fingerprint) return unexpected(to_store(fingerprint.error()));
  return std::move(*fingerprint);
}

}  // namespace orvane::infra::scan
