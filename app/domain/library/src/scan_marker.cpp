// Reading and deleting the scan_pending marker.
#include "domain_library/scan_marker.h"

#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/db.h"
#include "database/full_scan.h"

namespace orvane::domain::library {

using infra::database::Connection;
using infra::database::DbError;
namespace dbw = infra::database::db;

// Reads and clears the marker rows that a scan request leaves in a library's lib.scan_meta table.
// read_scan_pending tells a missing marker from a failed read, while read_scan_ucs_autotag folds
// both into false. clear_scan_pending deletes the two keys together and logs a failure instead of
// returning it, so callers can't learn whether the marker went away.
Result<std::optional<std::int64_t>, DbError> read_scan_pending(infra::database::Db& db,
                                                               std::string_view uuid) {
  return dbw::with_library(db, uuid, [](Connection& c) -> Result<std::optional<std::int64_t>, DbError> {
    auto st = c.prepare("SELECT value FROM lib.scan_meta WHERE key = ?1");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, std::string_view("scan_pending")); !b) return unexpected(DbError(b.error()));
    auto row = st->step();
    if (!row) return unexpected(DbError(row.error()));
    // No row is a normal result, an empty optional inside a success; only database trouble becomes
    // an error.
    if (!*row) return std::optional<std::int64_t>();
    auto value = st->get_i64(0);
    if (!value) return unexpected(DbError(value.error()));
    return std::optional<std::int64_t>(*value);
  });
}

bool read_scan_ucs_autotag(infra::database::Db& db, std::string_view uuid) {
  auto set = dbw::with_library(db, uuid, [](Connection& c) -> Result<bool, DbError> {
    // EXISTS yields one row whether or not the key is there, so the step below needs no test for a
    // missing row. A stored value other than 1 counts as not set.
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT EXISTS (SELECT 1 FROM lib.scan_meta WHERE key = ?1 AND value = 1)"));
    ORVANE_TRY(st.bind(1, std::string_view(infra::database::kScanUcsAutotagKey)));
    ORVANE_TRY(st.step());
    ORVANE_TRY_ASSIGN(const std::int64_t found, st.get_i64(0));
    return found != 0;
  });
  // A catalogue that can't be read gives the same answer as a switch that is off.
  return set && *set;
}

void clear_scan_pending(infra::database::Db& db, std::string_view uuid) {
  // A catalogue another program holds is not waited for: the marker stays.
  infra::database::CataloguesNotWaitedFor not_waited;
  auto done = dbw::with_library_mut_existing(db, uuid, [](Connection& c) -> Result<void, DbError> {
    auto tx = infra::database::begin_catalogue_write(c);
    if (!tx) return unexpected(DbError(tx.error()));
    // One statement removes both keys, so the autotag switch can't outlive the pending marker it
    // belongs to. Keys that are absent don't make the delete fail.
    auto st = c.prepare("DELETE FROM lib.scan_meta WHERE key IN (?1, ?2)");
    if (!st) return unexpected(DbError(st.error()));
    if (auto b = st->bind(1, std::string_view("scan_pending")); !b) return unexpected(DbError(b.error()));
    if (auto b = st->bind(2, std::string_view(infra::database::kScanUcsAutotagKey)); !b) return unexpected(DbError(b.error()));
    if (auto ran = st->execute(); !ran) return unexpected(DbError(ran.error()));
    if (auto committed = tx->commit(); !committed) return unexpected(DbError(committed.error()));
    return {};
  });
  // A marker left behind costs at most one rescan at the next start.
  if (!done) {
    logging::record(logging::Level::Debug, "orvane::scan", "scan_pending マーカーの掃除に失敗 (次回起動で再スキャンされ得る)",
                    {{"uuid", std::string(uuid)}, {"error", done.error().display()}});
  }
}

}  // namespace orvane::domain::library
