// The full synchronisation routine: the steps around scan_library that both
// the scan queue and the watcher run.
#include "scan/library_sync.h"

#include <chrono>

#include "base/clock.h"
#include "base/logging.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/libraries.h"
#include "scan/folder_walk.h"
#include "scan/library_scan.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

constexpr std::string_view kLog = "orvane::scan";

StoreError to_store(const DbError& e) {
  return StoreError{static_cast<StoreError::Kind>(e.kind()), e.display(), 0};
}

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
    if (uuid.error().not_found()) return unexpected(LibrarySyncError::library_not_found(library_id));
    return unexpected(LibrarySyncError::database(to_store(*uuid.error().db())));
  }
  auto root_text = database::library_root_by_id(db, library_id);
  if (!root_text) {
    if (root_text.error().db()) return unexpected(LibrarySyncError::database(to_store(*root_text.error().db())));
    return unexpected(LibrarySyncError::library_not_found(library_id));
  }
  if (!*root_text || (*root_text)->empty()) return unexpected(no_root());
  const std::filesystem::path root = **root_text;

  FolderWalk walk = walk_library_root(root);
  if (!walk.complete()) {
    return unexpected(LibrarySyncError::partial(walk.error_count, walk.root_unreadable));
  }
  if (options.cancelled && options.cancelled()) return unexpected(LibrarySyncError::cancelled());

  FullSyncSummary out;
  std::vector<std::pair<std::string, std::uint64_t>> sizes;
  sizes.reserve(walk.files.size());
  for (const auto& e : walk.files) {
    sizes.emplace_back(e.relative_path, e.size_bytes);
    out.total_bytes += e.size_bytes;
  }
  ScanOptions scan_options;
  scan_options.cancelled = options.cancelled;
  scan_options.progress = options.scan_progress;
  scan_options.confirm_mass_removal = options.confirm_mass_removal;
  scan_options.full_scan_mode = options.full_scan_mode;
  auto summary = scan_library(db, library_id, *uuid, root, std::move(walk.files),
                              now_unix_secs(), gate, scan_options);
  if (!summary) return unexpected(summary.error());
  out.total = summary->scanned;
  out.reused = summary->unchanged;
  out.added = summary->added;
  out.updated = summary->updated;
  out.removed = summary->removed;
  out.moved = summary->moved;
  out.rechecked = summary->rechecked;
  out.skipped = summary->skipped;

  out.fingerprint = content_fingerprint(std::move(sizes));
  if (auto stored = database::set_content_fingerprint(db, out.fingerprint, library_id); !stored) {
    return unexpected(LibrarySyncError::database(to_store(stored.error())));
  }
  // The file pass takes the gate per batch: a second read hold in this chain
  // would deadlock behind a waiting writer.
  summary->gate.reset();

  auto listed = database::list_unanalyzed_files(db, *uuid, options.full_scan_mode != 0);
  if (!listed) {
    if (listed.error().db()) return unexpected(LibrarySyncError::database(to_store(*listed.error().db())));
    return unexpected(LibrarySyncError::library_not_found(library_id));
  }
  std::vector<PendingFile> pending;
  pending.reserve(listed->size());
  for (auto& f : *listed) pending.push_back({static_cast<std::uint32_t>(f.id), std::move(f.relative_path)});
  out.to_analyze = static_cast<std::uint32_t>(std::min<std::size_t>(pending.size(), UINT32_MAX));
  FilePassOptions pass_options;
  pass_options.cancelled = options.cancelled;
  pass_options.progress = options.pass_progress;
  auto pass = scan_files_pass(db, *uuid, root, pending, library_id, gate, pass_options);
  if (!pass) return unexpected(pass.error());
  out.analyzed = pass->written;
  return out;
}

}  // namespace

Result<FullSyncSummary, LibrarySyncError> sync_library_full(database::Db& db,
                                                            std::uint32_t library_id,
                                                            FairGate& write_gate,
                                                            const FullSyncOptions& options) {
  auto result = run_steps(db, library_id, write_gate, options);
  // Whatever happened: close the generation a scan may have opened.
  if (auto uuid = database::require_library_uuid(db, library_id)) {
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

Result<std::string, StoreError> catalogue_fingerprint(database::Db& db, const std::string& uuid) {
  using Rows = std::vector<std::pair<std::string, std::uint64_t>>;
  auto rows = dbw::with_library(db, uuid, [](Connection& c) -> Result<Rows, DbError> {
    auto st = c.prepare("SELECT relative_path, size_bytes FROM lib.files");
    if (!st) return unexpected(DbError(st.error()));
    Rows out;
    for (;;) {
      auto step = st->step();
      if (!step) return unexpected(DbError(step.error()));
      if (!*step) break;
      auto path = st->get_text(0);
      auto size = st->get_i64(1);
      if (!path) return unexpected(DbError(path.error()));
      if (!size) return unexpected(DbError(size.error()));
      out.emplace_back(std::move(*path), static_cast<std::uint64_t>(std::max<std::int64_t>(*size, 0)));
    }
    return out;
  });
  if (!rows) return unexpected(to_store(rows.error()));
  return content_fingerprint(std::move(*rows));
}

}  // namespace orvane::infra::scan
