/*
 * Closes a full scan in two stages. While a segment rebuild is pending, the library's segment is
 * rebuilt and the pending flag lowered; after that the per-file generation marks can be deleted
 * and the library's generations set back to zero. The flag stored in the database links the
 * stages, since folding refuses to run while it is set. Failures are logged and not returned, and
 * the stored state stays as it was for a later attempt.
 */
#include "domain_similarity/full_scan_fold.h"

#include <algorithm>
#include <limits>

#include "base/logging.h"
#include "base/result.h"
#include "database/full_scan.h"
#include "domain_similarity/index_loader.h"
#include "domain_similarity/parked_rows.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

// A full_gen of zero is the folded state itself, so folding twice changes nothing. With full_gen 3
// and a pending segment it is not due; it becomes due once the flag is lowered, and stops being
// due when the fold writes 0.
bool fold_due(const dbs::FullScanState& s) {
  return !s.active && !s.seg_pending && s.full_gen != 0;
}

Result<void, dbs::DbError> run(dbs::Connection& c, std::string_view sql, std::string_view uuid) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, uuid));
  ORVANE_TRY(stmt.execute());
  return {};
}

enum class Folded { No, Yes };

}  // namespace

bool read_segment_rebuild_flag(dbs::Db& db, const std::string& library_uuid) {
  auto state = dbs::load_full_scan_state(db, library_uuid);
  if (!state) {
    logging::record(Level::Warn, kLog, "フルスキャン後のセグメント再構築フラグを読めません",
                    {{"uuid", library_uuid}, {"error", state.error().display()}});
    // A failed read asks for no rebuild now. The stored flag is untouched, so a later read can
    // still find it.
    return false;
  }
  return state->seg_pending;
}

void rebuild_segment_after_full_scan(dbs::Db& db, SimilarityState& state, std::int32_t library_id,
                                     const std::string& library_uuid, bool clear_pending) {
  if (auto rebuilt = rebuild_library_segment(db, state, library_id, library_uuid); !rebuilt) {
    logging::record(
        Level::Warn, kLog, "精密層セグメント再構築に失敗 (staging で検索継続・次回起動で再構築)",
        {{"library_id", std::to_string(library_id)}, {"error", rebuilt.error().display()}});
    // Returning before the flag is cleared keeps the rebuild pending.
    return;
  }
  // The flag goes down only after the rebuild has succeeded. An interruption between the two costs
  // one extra rebuild, while the reverse order could lose one.
  if (!clear_pending) return;
  auto cleared = dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    return run(c, "UPDATE library_full_scan SET seg_pending = 0 WHERE library_uuid = ?1",
               library_uuid);
  });
  if (!cleared) {
    logging::record(
        Level::Warn, kLog,
        "フルスキャン後の再構築待ちを下ろせません (次の完了で再構築が 1 回余計に走る)",
        {{"library_id", std::to_string(library_id)}, {"error", cleared.error().display()}});
  }
}

void fold_full_scan_generations(dbs::Db& db, SimilarityState& state, std::int32_t library_id,
                                const std::string& library_uuid) {
  // The marks must stay while any row still waits for a rescan, so the recount comes before the
  // database is touched.
  const auto waiting = recount_rescan_needed(db, state, library_uuid);
  if (!waiting.empty()) {
    const auto n =
        std::min<std::uint64_t>(waiting.size(), std::numeric_limits<std::uint32_t>::max());
    logging::record(Level::Debug, kLog,
                    "再スキャンが必要な行があるため、フルスキャンの世代印は畳みません",
                    {{"library_id", std::to_string(library_id)}, {"waiting", std::to_string(n)}});
    return;
  }
  auto folded = dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<Folded, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto before, dbs::read_full_scan_state(c, library_uuid));
    // This first look needs no write lock, so the common case with nothing to fold does not hold
    // up other writers.
    if (!fold_due(before)) return Folded::No;
    // An immediate transaction takes the write lock at its start, so the state read next cannot
    // change before the commit.
    auto tx = c.begin(dbs::TransactionKind::Immediate);
    if (!tx) return unexpected(dbs::DbError(tx.error()));
    // A scan may have changed the state between the first look and the lock.
    ORVANE_TRY_ASSIGN(auto inside, dbs::read_full_scan_state(c, library_uuid));
    if (!fold_due(inside)) {
      tx->rollback();
      return Folded::No;
    }
    // The marks and the generation numbers change in one transaction, so no reader sees the marks
    // gone while the library still has a nonzero generation.
    ORVANE_TRY(run(c, "DELETE FROM file_scan_gens WHERE library_uuid = ?1", library_uuid));
    ORVANE_TRY(run(c, "UPDATE library_full_scan SET full_gen = 0, prev_gen = 0 WHERE library_uuid = ?1",
               library_uuid));
    if (auto committed = tx->commit(); !committed)
      return unexpected(dbs::DbError(committed.error()));
    return Folded::Yes;
  });
  if (!folded) {
    logging::record(
        Level::Warn, kLog, "フルスキャンの世代印を畳めません (次のサイクルで再試行)",
        {{"library_id", std::to_string(library_id)}, {"error", folded.error().display()}});
  } else if (*folded == Folded::Yes) {
    logging::record(Level::Info, kLog, "フルスキャンの作り直しが完了したため世代印を畳みました",
                    {{"library_id", std::to_string(library_id)}});
  }
}

}  // namespace orvane::domain::similarity
