#pragma once
// Finishing a full rescan once the analysis has caught up: the library's
// segment is rewritten and its "rebuild pending" flag lowered, then the
// per-file generation stamps are deleted and the generations reset, so the
// next full scan starts clean. Failures are logged; a later cycle retries.
#include <cstdint>
#include <string>

#include "database/db.h"
#include "domain_similarity/similarity_state.h"

namespace orvane::domain::similarity {

// Whether a completed full scan still waits for the library's segment rebuild.
// A failed read answers false (logged at debug).
bool read_segment_rebuild_flag(infra::database::Db& db, const std::string& library_uuid);

void rebuild_segment_after_full_scan(infra::database::Db& db, SimilarityState& state,
                                     std::int32_t library_id, const std::string& library_uuid,
                                     bool clear_pending);

// Postponed (debug log) while a parked file still waits for a rescan.
void fold_full_scan_generations(infra::database::Db& db, SimilarityState& state,
                                std::int32_t library_id, const std::string& library_uuid);

}  // namespace orvane::domain::similarity
