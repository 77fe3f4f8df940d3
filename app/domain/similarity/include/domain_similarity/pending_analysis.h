#pragma once
// Per library, the sounds that still lack their embedding: those that will be
// analysed, those missing on disk, and those parked until a rescan.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_similarity/absent_check.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

struct PendingAnalysis {
  std::uint32_t library_id = 0;
  std::uint32_t total = 0;         // to be analysed
  std::uint32_t absent = 0;        // missing on disk at the last check
  std::uint32_t needs_rescan = 0;  // changed on disk during analysis; waits for a scan
};

// Libraries with a root and at least one sound lacking its embedding, by id.
// A library whose listing fails is left out (logged). Error: the library
// list's database error text. Blocks.
Result<std::vector<PendingAnalysis>, std::string> list_pending_analysis(infra::database::Db& db,
                                                                       SimilarityState* similarity,
                                                                       AbsentFileChecker& absent);

}  // namespace orvane::domain::similarity
