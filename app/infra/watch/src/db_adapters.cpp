/*
 * Implements the watcher's catalogue and synchronisation interfaces on the program database and
 * the scan routines. Catalogue calls turn database errors into display texts, and a library that
 * is not found into an ordinary answer where the interface has one. Both synchronisations poll the
 * coordinator for cancellation, pass scan errors through one classifier and translate the scan's
 * summary into WatchSyncCounts. The whole comparison is a single scan call, while the folder
 * comparison chains listing, scan, fingerprint and file pass, and ends at the first step that
 * fails.
 */
#include "watch/db_adapters.h"

#include "base/clock.h"
#include "database/db.h"
#include "database/libraries.h"
#include "scan/file_pass.h"
#include "scan/folder_walk.h"
#include "scan/library_scan.h"
#include "scan/library_sync.h"

namespace orvane::infra::watch {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

// Runs one statement on the core connection and returns the number of rows it affected. The
// statement must take the id as ?1 and may take `text` as ?2.
Result<std::int64_t, DbError> update(database::Db& db, const std::string& sql, std::uint32_t id,
                                     const std::string& text = {}) {
  return dbw::with_core_mut(db, [&](Connection& c) -> Result<std::int64_t, DbError> {
    auto st = c.prepare(sql);
    if (!st) return unexpected(DbError(st.error()));
    (void)st->bind(1, static_cast<std::int64_t>(id));
    // The 'attached' statement has only ?1, so index 2 would be out of range there; the count
    // decides whether `text` is used.
    if (st->parameter_count() > 1) (void)st->bind(2, std::string_view(text));
    auto n = st->execute();
    if (!n) return unexpected(DbError(n.error()));
    return *n;
  });
}

SyncFailure failed(std::string reason) { return {SyncFailure::Kind::Failed, std::move(reason)}; }

// A scan step's error: a cancel stays a cancel; a root that cannot be read or a
// refused mass removal holds the library; anything else fails the sync.
SyncFailure failure_of(const scan::LibrarySyncError& e) {
  using K = scan::LibrarySyncErrorKind;
  if (e.kind == K::Cancelled) return {SyncFailure::Kind::Cancelled, ""};
  // The notice counts what is missing now, of what is registered now: the
  // removals of the past hour that the guard judged with have left already.
  if (e.kind == K::MassRemoval)
    return {SyncFailure::Kind::Held, e.message, RemovalShare{e.leaving, e.registered}, e.foreign_root};
  // A partial walk holds the library only when the root itself was unreadable; with a readable
  // root it falls through to Failed. The removal share stays unset, which tells this hold apart
  // from a mass removal.
  if (e.kind == K::InvalidRoot || (e.kind == K::PartialEnumeration && e.root_unreadable)) {
    return {SyncFailure::Kind::Held, e.message};
  }
  return failed(e.message);
}

}  // namespace

Result<std::vector<WatchedLibraryRow>, std::string> DbWatchCatalogue::load_watched_libraries() {
  auto rows = database::load_watched_libraries(db_);
  if (!rows) return unexpected(rows.error().display());
  std::vector<WatchedLibraryRow> out;
  for (auto& r : *rows) {
    out.push_back({r.id, r.uuid, r.display_name, r.stored_root_path, r.source_state});
  }
  return out;
}

Result<std::optional<std::string>, std::string> DbWatchCatalogue::library_root_by_id(
    std::uint32_t id) {
  auto r = database::library_root_by_id(db_, id);
  if (!r) return unexpected(r.error().display());
  return *r;
}

Result<std::optional<std::string>, std::string> DbWatchCatalogue::library_uuid_by_id(
    std::uint32_t id) {
  auto r = database::require_library_uuid(db_, id);
  if (r) return std::optional<std::string>(*r);
  // Not found is a successful empty answer, so the caller can tell a deleted library from a failed
  // query.
  if (r.error().not_found()) return std::optional<std::string>();
  return unexpected(r.error().display());
}

Result<bool, std::string> DbWatchCatalogue::library_watch_enabled(std::uint32_t id) {
  auto r = database::library_watch_enabled(db_, id);
  if (!r) return unexpected(r.error().display());
  return *r;
}

Result<void, std::string> DbWatchCatalogue::set_source_state_attached(std::uint32_t id) {
  // The row count is ignored: an id that no longer exists matches nothing and still succeeds.
  auto r = update(db_, "UPDATE libraries SET source_state = 'attached' WHERE id = ?1", id);
  if (!r) return unexpected(r.error().display());
  return {};
}

Result<bool, std::string> DbWatchCatalogue::mark_root_missing(std::uint32_t id,
                                                              const std::string& root_path_text) {
  // COALESCE lets a NULL root match the empty text that stands for it in the watcher; a plain
  // comparison with NULL never matches. If the root was changed meanwhile, no row matches and the
  // answer is false, leaving the new root's state alone.
  auto r = update(db_,
                  "UPDATE libraries SET source_state = 'missing' "
                  "WHERE id = ?1 AND COALESCE(root_path, '') = ?2",
                  id, root_path_text);
  if (!r) return unexpected(r.error().display());
  return *r > 0;
}

Result<SwitchOffResult, std::string> DbWatchCatalogue::disable_watch(std::uint32_t id) {
  auto r = database::switch_library_watch_off_for_fault(db_, id);
  if (r) return SwitchOffResult::Done;
  if (r.error().not_found()) return SwitchOffResult::LibraryGone;
  return unexpected(r.error().display());
}

Result<std::int64_t, std::string> DbWatchCatalogue::resume_switched_off() {
  auto r = database::resume_watch_switched_off_for_faults(db_);
  if (!r) return unexpected(r.error().display());
  return *r;
}

Result<WatchSyncCounts, SyncFailure> DbLibrarySyncer::sync_full(std::uint32_t library_id,
                                                                RemovalMode removals, bool repeat) {
  scan::FullSyncOptions options;  // full-scan mode 0, generation closed as not completed
  // Counted sets both this and plan_only, so the comparison gets past the guard as a confirmed one
  // would but writes nothing. Guarded sets neither, Confirmed only this one.
  options.confirm_mass_removal = removals != RemovalMode::Guarded;
  options.plan_only = removals == RemovalMode::Counted;
  options.log_refusals = !repeat;
  options.cancelled = [this, library_id] {
    return coordinator_->is_scan_cancel_requested(library_id);
  };
  auto done = scan::sync_library_full(db_, library_id, gate_, options);
  if (!done) return unexpected(failure_of(done.error()));
  WatchSyncCounts counts;
  counts.total = done->total;
  counts.reused = done->reused;
  counts.removed = done->removed;
  counts.moved = done->moved;
  counts.mtime_changed = done->rechecked;
  counts.skipped = done->skipped;
  counts.to_analyze = done->to_analyze;
  counts.analyzed = done->analyzed;
  return counts;
}

Result<WatchSyncCounts, SyncFailure> DbLibrarySyncer::sync_dirs(std::uint32_t library_id,
                                                                const std::set<std::string>& dirs,
                                                                bool repeat) {
  auto uuid = database::require_library_uuid(db_, library_id);
  if (!uuid) {
    if (uuid.error().not_found()) return unexpected(failed("library " + std::to_string(library_id) + " not found"));
    return unexpected(failed(uuid.error().display()));
  }
  auto root_text = database::library_root_by_id(db_, library_id);
  if (!root_text) return unexpected(failed(root_text.error().display()));
  // A library without a current root is held, to wait for one, rather than counted as a failure;
  // an empty path must not reach the folder listing.
  if (!*root_text || (*root_text)->empty()) {
    return unexpected(SyncFailure{SyncFailure::Kind::Held, scan::kRootNotResolvedText});
  }
  const std::filesystem::path root = **root_text;
  auto cancelled = [this, library_id] { return coordinator_->is_scan_cancel_requested(library_id); };

  auto listing = scan::enumerate_dirty_dirs(root, dirs, cancelled);
  // Tested before cancellation, so a listing that is both escalates. A listing with gaps must not
  // be compared, since files it lacks could pass for removed ones.
  if (listing.incomplete) return unexpected(SyncFailure{SyncFailure::Kind::Escalate, "incomplete"});
  if (listing.cancelled) return unexpected(SyncFailure{SyncFailure::Kind::Cancelled, ""});
  scan::ScanOptions options;
  // Limits the comparison to rows of the listed folders; the listing holds nothing of the others.
  options.scope = dirs;
  options.cancelled = cancelled;
  options.log_refusals = !repeat;
  auto summary = scan::scan_library(db_, library_id, *uuid, root, std::move(listing.entries),
                                    now_unix_secs(), gate_, options);
  if (!summary) return unexpected(failure_of(summary.error()));
  WatchSyncCounts counts;
  counts.total = summary->scanned;
  counts.reused = summary->unchanged;
  counts.removed = summary->removed;
  counts.moved = summary->moved;
  counts.mtime_changed = summary->rechecked;
  counts.skipped = summary->skipped;
  // Computed and stored while the summary still holds its gate, before the release below.
  auto fingerprint = scan::catalogue_fingerprint(db_, *uuid);
  if (!fingerprint) return unexpected(failed(fingerprint.error().message));
  if (auto stored = database::set_content_fingerprint(db_, *fingerprint, library_id); !stored) {
    return unexpected(failed(stored.error().display()));
  }
  // Released before the file pass, which takes the read side per batch: two
  // read holds in one chain would deadlock behind a waiting writer.
  summary->gate.reset();

  // Asked for the whole library, not only `dirs`, so files left unanalyzed earlier get another try
  // here.
  auto pending = scan::list_unanalyzed_files(db_, *uuid);
  if (!pending) return unexpected(failed(pending.error().display()));
  // New files were parsed and stored by the synchronisation itself.
  counts.to_analyze = static_cast<std::uint32_t>(std::min<std::size_t>(pending->size() + summary->added, UINT32_MAX));
  scan::FilePassOptions pass_options;
  pass_options.cancelled = cancelled;
  auto pass = scan::scan_files_pass(db_, *uuid, root, *pending, library_id, gate_, pass_options);
  if (!pass) return unexpected(failure_of(pass.error()));
  // Added files count on both sides: with 3 pending, 2 added and 2 written, 4 of 5 are analyzed
  // and parse_failures() is true. The test avoids wrap-around: 4294967290 written plus 10 added
  // would become 4, but gives UINT32_MAX.
  counts.analyzed = pass->written > UINT32_MAX - summary->added ? UINT32_MAX : pass->written + summary->added;
  return counts;
}

}  // namespace orvane::infra::watch
