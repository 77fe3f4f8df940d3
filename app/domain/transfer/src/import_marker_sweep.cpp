/*
 * Closes the commit markers that interrupted imports left open, giving each a final stage and a
 * completion time. It reads the open markers, updates them in the same transaction, and logs each
 * one after the commit. It must not run beside an import, because any import marker without a
 * completion time is taken as interrupted. A failure is logged and reported as 0 closed markers.
 */
#include "domain_transfer/import_marker_sweep.h"

#include <chrono>
#include <string>
#include <vector>

#include "base/logging.h"

namespace orvane::domain::transfer {
namespace dbs = infra::database;

namespace {

constexpr std::string_view kTarget = "orvane::domain::library_io::import";

struct OpenMarker {
  std::string op_id, library_uuid, stage;
};

}  // namespace

std::uint32_t close_interrupted_import_markers(dbs::Db& db, std::int64_t now_secs) {
  auto closed = dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<std::vector<OpenMarker>, dbs::DbError> {
    // Takes the write lock before reading, so no other connection can add or remove a library
    // between choosing a stage and storing it.
    if (auto begun = c.execute_batch("BEGIN IMMEDIATE"); !begun) return unexpected(dbs::DbError(begun.error()));
    std::vector<OpenMarker> open;
    {
      // The stage follows from how far the import got: core_registered if its library has a row,
      // otherwise verification_failed. The inner block ends this statement before the updates and
      // the COMMIT.
      auto st = c.prepare(
          "SELECT op_id, libs_affected, CASE WHEN EXISTS (SELECT 1 FROM libraries WHERE uuid = libs_affected) "
          "THEN 'core_registered' ELSE 'verification_failed' END FROM commit_marker "
          "WHERE op_type = 'import' AND completed_at IS NULL ORDER BY started_at, op_id");
      if (!st) return unexpected(dbs::DbError(st.error()));
      for (;;) {
        auto row = st->step();
        if (!row) return unexpected(dbs::DbError(row.error()));
        if (!*row) break;
        OpenMarker m;
        // The two value_or calls flatten a failed read and an SQL NULL alike into the fallback
        // text.
        m.op_id = st->get_opt_text(0).value_or(std::nullopt).value_or("");
        m.library_uuid = st->get_opt_text(1).value_or(std::nullopt).value_or("");
        m.stage = st->get_opt_text(2).value_or(std::nullopt).value_or("verification_failed");
        open.push_back(std::move(m));
      }
    }
    for (const auto& m : open) {
      auto st = c.prepare("UPDATE commit_marker SET stage = ?2, completed_at = ?3 WHERE op_id = ?1");
      if (!st) return unexpected(dbs::DbError(st.error()));
      if (auto b = st->bind(1, std::string_view(m.op_id)); !b) return unexpected(dbs::DbError(b.error()));
      if (auto b = st->bind(2, std::string_view(m.stage)); !b) return unexpected(dbs::DbError(b.error()));
      if (auto b = st->bind(3, now_secs); !b) return unexpected(dbs::DbError(b.error()));
      if (auto ran = st->execute(); !ran) return unexpected(dbs::DbError(ran.error()));
    }
    if (auto done = c.execute_batch("COMMIT"); !done) return unexpected(dbs::DbError(done.error()));
    return open;
  });
  if (!closed) {
    logging::warn(kTarget, "中断された import の記録を閉じられませんでした: {}", closed.error().display());
    return 0;
  }
  for (const auto& m : *closed) {
    logging::warn(kTarget, "前回中断された import の記録を閉じました (op_id={}, library={}, stage={})", m.op_id,
                  m.library_uuid, m.stage);
  }
  return static_cast<std::uint32_t>(closed->size());
}

// Supplies the system clock, in whole seconds since the epoch.
std::uint32_t close_interrupted_import_markers(dbs::Db& db) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return close_interrupted_import_markers(db, static_cast<std::int64_t>(now.count()));
}

}  // namespace orvane::domain::transfer
