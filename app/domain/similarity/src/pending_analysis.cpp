/*
 * Takes a snapshot, per library, of the files that still need an embedding, split into those ready
 * for analysis, absent ones and ones waiting for a rescan. Only a failure to load the list of
 * libraries fails the call; a library whose own work cannot be collected is logged and left out.
 */
#include "domain_similarity/pending_analysis.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/logging.h"
#include "database/full_scan.h"
#include "database/libraries.h"
#include "domain_similarity/parked_rows.h"

namespace orvane::domain::similarity {
namespace dbs = infra::database;
namespace {

using logging::Level;
constexpr std::string_view kLog = "orvane::similarity";

std::uint32_t saturate(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

Result<std::vector<PendingAnalysis>, std::string> list_pending_analysis(dbs::Db& db, SimilarityState* similarity,
                                                                       AbsentFileChecker& absent_checker) {
  auto libraries = dbs::load_library_roots(db);
  if (!libraries) return unexpected(libraries.error().display());
  std::vector<PendingAnalysis> out;
  for (const auto& library : *libraries) {
    if (!library.root_path) continue;
    auto work = dbs::collect_analysis_work(db, library.uuid, *library.root_path);
    if (!work) {
      if (work.error().library_missing()) {
        logging::record(Level::Info, kLog, "未解析残の列挙: 削除中のライブラリを除外",
                        {{"library_id", std::to_string(library.id)}});
      } else {
        logging::record(Level::Warn, kLog, "未解析残の列挙に失敗 (スナップショットから除外 = 残 0 に見える)",
                        {{"library_id", std::to_string(library.id)}, {"error", work.error().display()}});
      }
      continue;
    }
    const auto absent = absent_checker.cached(library.uuid);
    // Parked files whose row a rescan has not brought up to date yet.
    const std::set<std::int64_t> parked = similarity != nullptr
                                              ? recount_rescan_needed(db, *similarity, library.uuid)
                                              : std::set<std::int64_t>{};
    std::uint64_t pending = 0, missing = 0, rescan = 0;
    for (const auto& [file_id, item] : *work) {
      if (!item.needs_embedding) continue;
      ++pending;
      // Absent is tested first and a file lands in one group at most, so the subtraction below
      // cannot go under zero: 10 pending with 2 missing and 3 for rescan gives 5, 2 and 3.
      if (absent.count(file_id)) {
        ++missing;
      } else if (parked.count(file_id)) {
        ++rescan;
      }
    }
    // A library whose files are all absent or waiting for a rescan still gets an entry, with 0
    // ready.
    if (pending == 0) continue;
    out.push_back({library.id, saturate(pending - missing - rescan), saturate(missing), saturate(rescan)});
  }
  return out;
}

}  // namespace orvane::domain::similarity
