/*
 * Sets, tests and clears one row in a library's scan_meta. Setting runs on the caller's connection
 * and passes errors up, so the mark shares the fate of the caller's transaction; testing and
 * clearing open the library themselves and turn failures into a debug log entry.
 */
#include "owed_lengths.h"

#include "base/logging.h"
#include "database/catalogue_attempts.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
constexpr std::string_view kLog = "orvane::similarity";
constexpr std::string_view kKey = "index_owes_lengths";

}  // namespace

// The upsert lets the same library be marked repeatedly: one row remains, whatever it held before.
Result<void, dbs::DbError> mark_owed_lengths(dbs::Connection& c) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("INSERT INTO lib.scan_meta (key, value) VALUES (?1, 1) "
                                         "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  ORVANE_TRY(stmt.bind(1, kKey));
  ORVANE_TRY(stmt.execute());
  return {};
}

bool index_owes_lengths(dbs::Db& db, const std::string& uuid) {
  auto owed = dbs::db::with_library(db, uuid, [](dbs::Connection& c) -> Result<bool, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT EXISTS (SELECT 1 FROM lib.scan_meta WHERE key = ?1)"));
    ORVANE_TRY(stmt.bind(1, kKey));
    // EXISTS yields one row in either case, so the step result is not looked at; the key's
    // presence decides, not its value.
    ORVANE_TRY(stmt.step());
    ORVANE_TRY_ASSIGN(const std::int64_t found, stmt.get_i64(0));
    return found != 0;
  });
  if (!owed) {
    logging::record(logging::Level::Debug, kLog, "検索インデックスへ未反映の長さの印を読めません (次サイクルで再確認)",
                    {{"uuid", uuid}, {"error", owed.error().display()}});
    // An unreadable mark is reported as unset, but the row is not touched, so a later call can
    // still find it.
    return false;
  }
  return *owed;
}

void clear_owed_lengths(dbs::Db& db, const std::string& uuid) {
  // A catalogue another program holds is not waited for: the mark stays.
  dbs::CataloguesNotWaitedFor not_waited;
  auto cleared = dbs::db::with_library_mut_existing(db, uuid, [](dbs::Connection& c) -> Result<void, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto tx, dbs::begin_catalogue_write(c));
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("DELETE FROM lib.scan_meta WHERE key = ?1"));
    ORVANE_TRY(stmt.bind(1, kKey));
    ORVANE_TRY(stmt.execute());
    ORVANE_TRY(tx.commit());
    return {};
  });
  if (!cleared) {
    logging::record(logging::Level::Debug, kLog, "検索インデックスへ反映した長さの印を消せません (次サイクルでもう一度反映)",
                    {{"uuid", uuid}, {"error", cleared.error().display()}});
  }
}

}  // namespace orvane::domain::similarity
