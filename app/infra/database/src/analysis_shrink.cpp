#include "database/analysis_shrink.h"

#include "database/connection.h"

namespace orvane::infra::database {
namespace {

// Vacuum once this many pages are free and they are at least a quarter of
// the file.
constexpr std::int64_t kShrinkMinFreePages = 2048;

Result<std::int64_t, DbError> pragma_value(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return unexpected(DbError(stmt.error()));
  auto more = stmt->step();
  if (!more) return unexpected(DbError(more.error()));
  if (!*more) return unexpected(DbError(SqliteError::no_row()));
  auto v = stmt->get_i64(0);
  if (!v) return unexpected(DbError(v.error()));
  return *v;
}

}  // namespace

Result<std::int64_t, DbError> shrink_analysis_db(Db& db) {
  return db::with_analysis_mut(db, [](Connection& c) -> Result<std::int64_t, DbError> {
    if (auto cp = c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); !cp) return unexpected(DbError(cp.error()));
    auto free_pages = pragma_value(c, "PRAGMA freelist_count");
    if (!free_pages) return unexpected(free_pages.error());
    auto pages = pragma_value(c, "PRAGMA page_count");
    if (!pages) return unexpected(pages.error());
    if (*free_pages < kShrinkMinFreePages || *free_pages * 4 < *pages) return std::int64_t{0};
    if (auto v = c.execute_batch("VACUUM"); !v) return unexpected(DbError(v.error()));
    return *free_pages;
  });
}

}  // namespace orvane::infra::database
