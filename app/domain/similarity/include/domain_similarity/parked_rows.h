#pragma once
// Files whose analysis was thrown away because they changed on disk while
// being analysed wait ("parked") until a rescan or the watcher has brought
// the catalogue row up to date, or until the file matches the row again:
// analysing them before that would only be thrown away once more.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/db.h"
#include "domain_similarity/analysis_run.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

// file id -> (size, modification time) the catalogue row had when its result was discarded.
using ParkedRows = std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>>;

// A copy of the library's parked rows (empty when it has none).
ParkedRows copy_discarded_rows(SimilarityState& state, const std::string& library_uuid);

// Takes the files that must still wait out of `list` (order kept) and lets go
// of the parked rows that need not wait any longer: the catalogue row was
// rewritten or cannot be read, the file on disk matches the noted identity
// again, or the file is no longer in the list. Returns how many it kept out.
// Reads the catalogue and the file system; blocks.
std::uint32_t recheck_parked_jobs(infra::database::Db& db, SimilarityState& state,
                                  const std::string& library_uuid, std::vector<WorkItem>& list);

// The parked files whose catalogue row is still the noted one (they wait for
// a rescan). A failing catalogue read counts every parked file (logged).
std::set<std::int64_t> recount_rescan_needed(infra::database::Db& db, SimilarityState& state,
                                             const std::string& library_uuid);

}  // namespace orvane::domain::similarity
