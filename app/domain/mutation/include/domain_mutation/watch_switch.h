#pragma once
// Switching a library's realtime updates (watching its folder) as a
// journalled change that becomes the undo step. Only the stored flag changes;
// starting or stopping the watcher is the caller's.
#include <cstdint>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/undo_history.h"

namespace orvane::domain::mutation {

// Switching on needs the library's folder to be an existing directory now. The flag
// already at `enabled` changes nothing (no journal, no undo step).
[[nodiscard]] Result<void, MutError> set_watch_journaled(infra::database::Db& db, UndoHistory& history,
                                                         std::uint32_t library_id, bool enabled);

}  // namespace orvane::domain::mutation
