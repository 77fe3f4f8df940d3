/*
 * Keeps files out of analysis while the catalogue and the disk disagree about them. The state
 * holds, per library, a map from file id to a noted size and mtime, guarded by its own lock. Both
 * main functions copy that map and do their queries without the lock; recheck_parked_jobs filters
 * a work list and erases entries that no longer apply, while recount_rescan_needed changes nothing
 * and asks the catalogue alone.
 */
#include "domain_similarity/parked_rows.h"

#include <limits>
#include <mutex>

#include "base/logging.h"
#include "base/result.h"
#include "database/files.h"
#include "scan/file_system.h"

namespace orvane::domain::similarity {
namespace {

namespace dbs = infra::database;
using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

// Whether the file on disk differs from the noted identity (a file that
// cannot be asked about differs).
bool disk_differs(const std::filesystem::path& path, std::pair<std::int64_t, std::int64_t> noted) {
  auto info = infra::scan::real_file_system().stat(path, true);
  if (!info) return true;
  // A time before the epoch is compared as 0, so -5 matches a noted 0.
  const std::int64_t mtime = info->mtime_secs > 0 ? info->mtime_secs : 0;
  // A negative noted size counts as a difference before the cast, which would turn -1 into a huge
  // unsigned number.
  return noted.first < 0 || info->size_bytes != static_cast<std::uint64_t>(noted.first) ||
         mtime != noted.second;
}

}  // namespace

ParkedRows copy_discarded_rows(SimilarityState& state, const std::string& library_uuid) {
  std::lock_guard lock(state.discarded_rows_lock());
  auto it = state.discarded_rows().find(library_uuid);
  return it == state.discarded_rows().end() ? ParkedRows{} : it->second;
}

// A listed file stays out only while its catalogue row still has the noted size and mtime and the
// disk does not match them. Noted {1000, 50}, catalogue the same, disk at 1200 bytes: kept out.
// Once the row says 1200, the file is released and stays in the list. Returns the number kept out;
// with nothing parked the list is untouched.
std::uint32_t recheck_parked_jobs(dbs::Db& db, SimilarityState& state,
                                  const std::string& library_uuid, std::vector<WorkItem>& list) {
  const ParkedRows rows = copy_discarded_rows(state, library_uuid);
  if (rows.empty()) return 0;
  std::set<std::int64_t> seen;
  std::vector<std::int64_t> release;
  std::uint32_t kept_out = 0;
  std::vector<WorkItem> staying;
  staying.reserve(list.size());
  for (auto& item : list) {
    auto parked = rows.find(item.file_id);
    if (parked == rows.end()) {
      staying.push_back(std::move(item));
      continue;
    }
    seen.insert(item.file_id);
    bool catalogue_unchanged = false;
    // An error or a row that is gone leaves catalogue_unchanged false, so the file is released.
    auto row = dbs::load_file_size_mtime(db, library_uuid, item.file_id);
    if (!row) {
      logging::record(Level::Warn, kLog, "破棄行の再確認に失敗 (解析対象に戻す)",
                      {{"library_uuid", library_uuid},
                       {"file_id", std::to_string(item.file_id)},
                       {"error", row.error().display()}});
    } else if (*row) {
      const auto [size, mtime, full_gen] = **row;
      catalogue_unchanged = size == parked->second.first && mtime == parked->second.second;
    }
    if (catalogue_unchanged && disk_differs(item.path, parked->second)) {
      if (kept_out < std::numeric_limits<std::uint32_t>::max()) ++kept_out;
      continue;
    }
    release.push_back(item.file_id);
    staying.push_back(std::move(item));
  }
  list = std::move(staying);
  for (const auto& [file_id, noted] : rows) {
    // Parked files that are not in the list are released too, so a partial list would free the
    // files it merely omits.
    if (!seen.count(file_id)) release.push_back(file_id);
  }
  if (!release.empty()) {
    std::lock_guard lock(state.discarded_rows_lock());
    // Looked up again, because the map may have changed since it was copied; only the released ids
    // are erased, so other files parked in the meantime stay.
    auto it = state.discarded_rows().find(library_uuid);
    if (it != state.discarded_rows().end()) {
      for (std::int64_t id : release) it->second.erase(id);
      if (it->second.empty()) state.discarded_rows().erase(it);
    }
  }
  return kept_out;
}

std::set<std::int64_t> recount_rescan_needed(dbs::Db& db, SimilarityState& state,
                                             const std::string& library_uuid) {
  const ParkedRows rows = copy_discarded_rows(state, library_uuid);
  if (rows.empty()) return {};
  auto waiting = dbs::db::with_library(
      db, library_uuid, [&](dbs::Connection& c) -> Result<std::set<std::int64_t>, dbs::DbError> {
        ORVANE_TRY_ASSIGN(auto stmt,
                      c.prepare("SELECT size_bytes, modified_at FROM lib.files WHERE id = ?1"));
        std::set<std::int64_t> out;
        for (const auto& [file_id, noted] : rows) {
          stmt.reset();
          ORVANE_TRY(stmt.bind(1, file_id));
          ORVANE_TRY_ASSIGN(bool found, stmt.step());
          // A file gone from the catalogue no longer waits for a rescan.
          if (!found) continue;
          ORVANE_TRY_ASSIGN(auto size, stmt.get_i64(0));
          ORVANE_TRY_ASSIGN(auto mtime, stmt.get_i64(1));
          if (size == noted.first && mtime == noted.second) out.insert(file_id);
        }
        return out;
      });
  if (waiting) return std::move(*waiting);
  logging::record(Level::Warn, kLog,
                  "再スキャンが必要な行の確認に失敗 (控えの件数をそのまま使います)",
                  {{"library_uuid", library_uuid}, {"error", waiting.error().display()}});
  std::set<std::int64_t> all;
  for (const auto& [file_id, noted] : rows) all.insert(file_id);
  return all;
}

}  // namespace orvane::domain::similarity
