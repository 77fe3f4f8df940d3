// Full-scan generation state, the scan-pending marker and stamp pruning.
#include "database/full_scan.h"

#include <algorithm>
#include "base/result.h"


namespace orvane::infra::database {

// Works on the caller's connection, so begin and commit can run it inside their own transaction
// and act on the row they have locked. A library without a row gives a default-built state rather
// than an error, so callers can't tell "no row" from a row holding those same values.
Result<FullScanState, DbError> read_full_scan_state(Connection& core, std::string_view uuid) {
  ORVANE_TRY_ASSIGN(auto stmt, core.prepare(
      "SELECT full_gen, full_gen_hwm, prev_gen, active, seg_pending FROM main.library_full_scan\n"
      "WHERE library_uuid = ?1"));
  ORVANE_TRY(stmt.bind(1, uuid));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  FullScanState state;
  if (!row) return state;
  ORVANE_TRY_ASSIGN(state.full_gen, stmt.get_i64(0));
  ORVANE_TRY_ASSIGN(state.full_gen_hwm, stmt.get_i64(1));
  ORVANE_TRY_ASSIGN(state.prev_gen, stmt.get_i64(2));
  ORVANE_TRY_ASSIGN(state.active, stmt.get_bool(3));
  ORVANE_TRY_ASSIGN(state.seg_pending, stmt.get_bool(4));
  return state;
}

Result<FullScanState, DbError> load_full_scan_state(Db& db, std::string_view uuid) {
  return db::with_core(db, [&](Connection& c) { return read_full_scan_state(c, uuid); });
}

// Opens a new generation, or with resume keeps one that is still active. Starting from full_gen 5
// and full_gen_hwm 7 it stores 8 in both and 5 in prev_gen. Starting again without resume while 8
// is active gives 9, and prev_gen stays 5.
Result<void, DbError> begin_full_scan_generation(Db& db, std::string_view uuid, bool resume) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    // Immediate takes the write lock before the state is read, so no other connection can change
    // the row between that read and the upsert computed from it.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Immediate));
    ORVANE_TRY_ASSIGN(auto state, read_full_scan_state(c, uuid));
    if (resume && state.active) return {};  // the running generation continues (rolled back)
    // The high-water mark keeps numbers from being used twice. An abandoned scan puts full_gen
    // back but leaves full_gen_hwm, so after 6 is abandoned in favour of 5 the next scan gets 7,
    // and stamps left by the abandoned one cannot match it.
    std::int64_t next = std::max(state.full_gen, state.full_gen_hwm) + 1;
    // While a scan is active, full_gen is the number of an unfinished generation. The fallback
    // must stay the one from before it, so prev_gen is carried over.
    std::int64_t previous = state.active ? state.prev_gen : state.full_gen;
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "INSERT INTO library_full_scan (library_uuid, full_gen, full_gen_hwm, prev_gen, active, seg_pending)\n"
        "VALUES (?1, ?2, ?2, ?3, 1, 1)\n"
        "ON CONFLICT(library_uuid) DO UPDATE SET\n"
        "full_gen = excluded.full_gen, full_gen_hwm = excluded.full_gen_hwm,\n"
        "prev_gen = excluded.prev_gen, active = 1, seg_pending = 1"));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY(stmt.bind(2, next));
    ORVANE_TRY(stmt.bind(3, previous));
    ORVANE_TRY(stmt.execute());
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// Closes the active generation: a completed scan keeps full_gen, any other end restores prev_gen.
// With full_gen 8 and prev_gen 5 that leaves 8 or 5. Calling it with no active scan succeeds and
// changes nothing.
Result<void, DbError> commit_full_scan_generation(Db& db, std::string_view uuid, bool completed) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    // A first look without a write transaction, so the idle case takes no write lock. The state is
    // read again once the lock is held, because it may have changed in between, and that second
    // read decides.
    ORVANE_TRY_ASSIGN(auto outside, read_full_scan_state(c, uuid));
    if (!outside.active) return {};
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Immediate));
    ORVANE_TRY_ASSIGN(auto state, read_full_scan_state(c, uuid));
    if (!state.active) return {};
    std::int64_t value = completed ? state.full_gen : state.prev_gen;
    // full_gen_hwm and seg_pending are left alone: the mark must outlive an abandoned scan, and
    // the pending flag set at the beginning is not cleared by ending the generation.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "UPDATE library_full_scan SET full_gen = ?2, active = 0 WHERE library_uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY(stmt.bind(2, value));
    ORVANE_TRY(stmt.execute());
    ORVANE_TRY(tx.commit());
    return {};
  });
}

Result<FileIdSet, DbError> list_library_file_ids(Db& db, std::string_view uuid) {
  return db::with_library(db, uuid, [](Connection& c) -> Result<FileIdSet, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM lib.files"));
    ORVANE_TRY(stmt.expect_parameters(0));
    FileIdSet ids;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ids.insert(id);
    }
    return ids;
  });
}

namespace {

// Collects the ids a SELECT yields that are not in `existing`.
Result<std::vector<std::int64_t>, DbError> orphans(Statement& stmt, const FileIdSet& existing) {
  // The statement must arrive with its parameters bound and the id in its first column. The result
  // is read to its end before the caller deletes anything, so no row is removed under a running
  // SELECT on the same table.
  std::vector<std::int64_t> out;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    if (!existing.count(id)) out.push_back(id);
  }
  return out;
}

// Deletes one id at a time inside one deferred transaction: all or nothing.
// Returns the number of rows the deletes changed.
template <typename Key>
Result<std::uint64_t, DbError> delete_each(Connection& c, std::string_view sql, const Key& key,
                                           const std::vector<std::int64_t>& ids) {
  ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
  ORVANE_TRY_ASSIGN(auto del, c.prepare(sql));
  std::uint64_t total = 0;
  for (auto id : ids) {
    ORVANE_TRY(del.bind(1, key));
    ORVANE_TRY(del.bind(2, id));
    ORVANE_TRY_ASSIGN(auto changed, del.execute());
    total += static_cast<std::uint64_t>(changed);
  }
  ORVANE_TRY(tx.commit());
  return total;
}

}  // namespace

// Removes the scan stamps of files that are not in `existing`. The set has to be the complete list
// of the library's files: an id left out loses its stamp, and an empty set removes every stamp of
// the library.
Result<void, DbError> prune_file_scan_gens(Db& db, std::string_view uuid,
                                           const FileIdSet& existing) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto select, c.prepare("SELECT file_id FROM file_scan_gens WHERE library_uuid = ?1"));
    ORVANE_TRY(select.bind(1, uuid));
    ORVANE_TRY_ASSIGN(auto ids, orphans(select, existing));
    if (ids.empty()) return {};
    ORVANE_TRY(delete_each(c, "DELETE FROM file_scan_gens WHERE library_uuid = ?1 AND file_id = ?2",
                       uuid, ids));
    return {};
  });
}

Result<void, LibraryError> set_scan_pending(Db& db, std::string_view uuid,
                                            bool initial_registration, bool full_scan, bool ucs_autotag) {
  // First registration outranks a full scan: both flags set give 2, full_scan alone gives 3,
  // neither gives 1.
  std::int64_t value = initial_registration ? 2 : full_scan ? 3 : 1;
  return db::with_library_mut_existing(db, uuid, [&](Connection& c) -> Result<void, LibraryError> {
    // Begun as every catalogue write begins, so a held catalogue is waited
    // for (or refused at once) as there.
    ORVANE_TRY_ASSIGN(auto tx, begin_catalogue_write(c));
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "INSERT INTO lib.scan_meta (key, value) VALUES (?1, ?2)\n"
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    ORVANE_TRY(stmt.bind(1, std::string_view("scan_pending")));
    ORVANE_TRY(stmt.bind(2, value));
    ORVANE_TRY(stmt.execute());
    // The key's presence is the flag, so switching it off deletes the row instead of storing 0.
    // Writing it in the same transaction as the marker keeps a choice from an earlier scan from
    // being paired with the new one.
    ORVANE_TRY_ASSIGN(auto tagging, c.prepare(ucs_autotag ? "INSERT OR REPLACE INTO lib.scan_meta (key, value) VALUES (?1, 1)"
                                                          : "DELETE FROM lib.scan_meta WHERE key = ?1"));
    ORVANE_TRY(tagging.bind(1, std::string_view(kScanUcsAutotagKey)));
    ORVANE_TRY(tagging.execute());
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// Works like prune_file_scan_gens, but list_items is keyed by the numeric library id. One file may
// stand in several list rows, hence DISTINCT, and a single delete per file id removes them all.
Result<void, DbError> prune_list_items(Db& db, std::uint32_t library_id,
                                       const FileIdSet& existing) {
  return db::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto select,
                  c.prepare("SELECT DISTINCT file_id FROM list_items WHERE library_id = ?1"));
    ORVANE_TRY(select.bind(1, static_cast<std::int64_t>(library_id)));
    ORVANE_TRY_ASSIGN(auto ids, orphans(select, existing));
    if (ids.empty()) return {};
    ORVANE_TRY(delete_each(c, "DELETE FROM list_items WHERE library_id = ?1 AND file_id = ?2",
                       static_cast<std::int64_t>(library_id), ids));
    return {};
  });
}

Result<std::uint64_t, DbError> prune_audio_features(Db& db, std::string_view uuid) {
  // The catalogue's ids are read before the analysis database is opened for writing. If that read
  // fails the function returns the error here, so an unreadable catalogue is not taken for an
  // empty one, which would delete every feature row of the library.
  ORVANE_TRY_ASSIGN(auto existing, list_library_file_ids(db, uuid));
  return db::with_analysis_mut(db, [&](Connection& c) -> Result<std::uint64_t, DbError> {
    ORVANE_TRY_ASSIGN(auto select,
                  c.prepare("SELECT DISTINCT file_id FROM audio_features WHERE library_uuid = ?1"));
    ORVANE_TRY(select.bind(1, uuid));
    ORVANE_TRY_ASSIGN(auto ids, orphans(select, existing));
    if (ids.empty()) return std::uint64_t{0};
    // Counts deleted rows, not files: two orphaned files with three rows each give 6.
    return delete_each(c, "DELETE FROM audio_features WHERE library_uuid = ?1 AND file_id = ?2",
                       uuid, ids);
  });
}

Result<void, DbError> delete_library_audio_features(Db& db, std::string_view uuid) {
  return db::with_analysis_mut(db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("DELETE FROM audio_features WHERE library_uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY(stmt.execute());
    return {};
  });
}

// Tells whether an analysis run should give way. Exit is asked first and works without a
// coordinator. The epoch comparison also catches a change since the run captured its value when no
// scan is running now: captured 4 against a current 5 means stop.
bool analysis_stop_requested(const AnalysisStopContext& context) {
  if (context.app_exiting && context.app_exiting()) return true;
  if (!context.coordinator) return false;
  if (context.coordinator->is_scanning(context.library_id)) return true;
  return context.coordinator->scan_epoch(context.library_id) != context.captured_epoch;
}

}  // namespace orvane::infra::database
