/*
 * Looks up the stored ratings of files spread over several libraries. The keys are first stripped
 * of repeats and grouped by library, so one read transaction serves all the files asked of a
 * library. The answer therefore follows the order in which libraries first appear in the keys, not
 * the order of the keys themselves, and a file without a row is simply absent. A library that
 * fails to read is logged and passed over while the others still answer.
 */
#include "domain_tags/ratings.h"

#include <set>
#include <unordered_map>
#include <utility>

#include "base/logging.h"
#include "base/result.h"
#include "database/libraries.h"

namespace orvane::domain::tags {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::rating";

Result<std::vector<StoredRating>, DbError> read_group(Connection& c, std::int32_t library_id,
                                                      const std::vector<std::int64_t>& files) {
  std::vector<StoredRating> out;
  // One read transaction: without it every look-up takes and drops the file
  // locks of all three attached files (most of the time of a long list).
  ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT rating FROM lib.files WHERE id = ?1"));
  for (std::int64_t file_id : files) {
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, file_id));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) continue;
    ORVANE_TRY_ASSIGN(auto value, stmt.get_i64(0));
    // A value that does not fit the byte reads as 0: 300 gives 0, not the 44 a bare cast would
    // leave.
    auto rating = static_cast<std::uint8_t>(value >= 0 && value <= 255 ? value : 0);
    out.push_back({library_id, file_id, rating});
  }
  ORVANE_TRY(tx.commit());
  return out;
}

}  // namespace

Result<std::vector<StoredRating>, DbError> read_ratings(infra::database::Db& db,
                                                        const std::vector<RatingKey>& keys) {
  return read_ratings(db, keys, nullptr);
}

Result<std::vector<StoredRating>, DbError> read_ratings(infra::database::Db& db, const std::vector<RatingKey>& keys,
                                                        std::vector<std::int32_t>* failed_libraries) {
  std::vector<StoredRating> result;
  if (keys.empty()) return result;

  std::set<std::pair<std::int32_t, std::int64_t>> seen;
  std::vector<std::int32_t> library_order;
  std::unordered_map<std::int32_t, std::vector<std::int64_t>> groups;
  for (const RatingKey& key : keys) {
    // Keys (2,7), (1,5), (2,7), (2,9) become library 2 with files 7 and 9, then library 1 with
    // file 5.
    if (!seen.emplace(key.library_id, key.file_id).second) continue;
    auto [slot, fresh] = groups.try_emplace(key.library_id);
    if (fresh) library_order.push_back(key.library_id);
    slot->second.push_back(key.file_id);
  }

  std::vector<std::uint32_t> ids;
  for (std::int32_t id : library_order) {
    // A negative id is left out before the cast, which would turn -1 into 4294967295.
    if (id >= 0) ids.push_back(static_cast<std::uint32_t>(id));
  }
  ORVANE_TRY_ASSIGN(auto libraries, infra::database::load_libraries_by_ids(db, ids));

  for (std::int32_t library_id : library_order) {
    if (library_id < 0) continue;
    auto lib = libraries.find(static_cast<std::uint32_t>(library_id));
    if (lib == libraries.end()) continue;
    auto read = db::with_library(db, lib->second.uuid, [&](Connection& c) {
      return read_group(c, library_id, groups[library_id]);
    });
    if (!read) {
      logging::record(logging::Level::Warn, kLog, "read_ratings: library の読み取りに失敗 (skip)",
                      {{"library_id", std::to_string(library_id)},
                       {"error", read.error().display()}});
      // A library reported as missing is logged but not listed as failed; the list is optional and
      // may be null.
      if (failed_libraries && read.error().kind() != infra::database::DbErrorKind::LibraryMissing) {
        failed_libraries->push_back(library_id);
      }
      continue;
    }
    for (StoredRating& r : *read) result.push_back(r);
  }
  return result;
}

}  // namespace orvane::domain::tags
