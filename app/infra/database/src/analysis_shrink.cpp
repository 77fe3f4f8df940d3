#include "database/analysis_shrink.h"

#include "database/connection.h"

namespace orvane::infra::database {
namespace {

// Vacuum once this many pages are free and they are at least a quarter of
// the file.
constexpr std::int64_t kShrinkMinFreePages = 2048;

}  // namespace

Result<std::int64_t, DbError> shrink_analysis_db(Db& db) {
  return db::with_analysis_mut(db, [](Connection& c) -> Result<std::int64_t, DbError> {
    if (auto cp = c.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"); !cp) return unexpected(DbError(cp.error()));
    auto free_pages = c.query_i64("PRAGMA freelist_count");
    if (!free_pages) return unexpected(DbError(free_pages.error()));
    auto pages = c.query_i64("PRAGMA page_count");
    if (!pages) return unexpected(DbError(pages.error()));
    if (*free_pages < kShrinkMinFreePages || *free_pages * 4 < *pages) return std::int64_t{0};
    if (auto v = c.execute_batch("VACUUM"); !v) return unexpected(DbError(v.error()));
    return *free_pages;
  });
}

}  // namespace orvane::infra::database
