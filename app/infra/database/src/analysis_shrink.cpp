/*
 * Gives back disk space held by the analysis database: the write-ahead log is emptied into the
 * main file and, when enough of that file is free pages, VACUUM rebuilds it. shrink_analysis_db
 * runs the whole sequence in one with_analysis_mut callback, and vacuum_due decides on the rebuild
 * from figures read there. The first failing step ends the run with its error, without a report or
 * log line.
 */
#include "database/analysis_shrink.h"

#include <limits>

#include "base/logging.h"
#include "database/connection.h"

namespace orvane::infra::database {
namespace {

constexpr std::int64_t kVacuumFreeBytes = 104857600;  // 100 MiB

// The statement must answer with a row; its busy flag and frame counts are
// not looked at, so a checkpoint held back by readers still counts.
Result<void, DbError> checkpoint_truncate_wal(Connection& c) {
  auto stmt = c.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!stmt) return unexpected(DbError(stmt.error()));
  auto row = stmt->step();
  if (!row) return unexpected(DbError(row.error()));
  if (!*row) return unexpected(DbError::io("wal_checkpoint returned no row"));
  return {};
}

Result<std::int64_t, DbError> pragma(Connection& c, std::string_view name) {
  auto value = c.query_i64("PRAGMA " + std::string(name));
  if (!value) return unexpected(DbError(value.error()));
  return *value;
}

}  // namespace

// Both limits are strict. With 4096-byte pages, 25600 free ones make exactly 104857600 bytes and
// are not enough; 25601 are, if the file has at most 51201 pages.
bool vacuum_due(std::int64_t page_size, std::int64_t page_count, std::int64_t freelist_count) {
  if (page_size <= 0 || freelist_count <= 0) return false;
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t free_bytes =
      freelist_count > max / page_size ? max : freelist_count * page_size;
  // The first test keeps the doubling from overflowing.
  const bool half_free = freelist_count > max / 2 || 2 * freelist_count > page_count;
  return free_bytes > kVacuumFreeBytes && half_free;
}

Result<ShrinkReport, DbError> shrink_analysis_db(Db& db) {
  return db::with_analysis_mut(db, [](Connection& c) -> Result<ShrinkReport, DbError> {
    ShrinkReport report;
    if (auto cp = checkpoint_truncate_wal(c); !cp) return unexpected(cp.error());
    ORVANE_TRY_ASSIGN(auto page_size, pragma(c, "page_size"));
    ORVANE_TRY_ASSIGN(auto pages, pragma(c, "page_count"));
    ORVANE_TRY_ASSIGN(auto free_pages, pragma(c, "freelist_count"));
    report.page_size = page_size;
    report.before_pages = pages;
    report.before_freelist = free_pages;
    if (vacuum_due(page_size, pages, free_pages)) {
      // SQLite refuses VACUUM inside an open transaction.
      if (auto v = c.execute_batch("VACUUM"); !v) return unexpected(DbError(v.error()));
      report.vacuumed = true;
      // In WAL mode the rebuilt pages go to the log first; the main file shrinks only at a
      // checkpoint.
      if (auto cp = checkpoint_truncate_wal(c); !cp) return unexpected(cp.error());
    }
    ORVANE_TRY_ASSIGN(auto after, pragma(c, "page_count"));
    report.after_pages = after;
    logging::record(logging::Level::Info, "orvane::similarity",
                    "analysis.db shrink (WAL 切り詰め + 閾値超過なら VACUUM)",
                    {{"page_size", std::to_string(report.page_size)},
                     {"before_pages", std::to_string(report.before_pages)},
                     {"before_freelist", std::to_string(report.before_freelist)},
                     {"vacuumed", report.vacuumed ? "true" : "false"},
                     {"after_pages", std::to_string(report.after_pages)}});
    return report;
  });
}

}  // namespace orvane::infra::database
