#pragma once
// The import markers an earlier run left open. An import writes its marker
// 'started' and closes it when it ends; a process killed in between leaves
// it 'started' for good. At the next start, before any import can run, each
// such marker is closed with the stage that says what the import left:
// 'core_registered' when its library is registered (it was cut off after
// registering, before or while replacing older copies), 'verification_failed'
// when it is not (nothing of it stayed: its staging folder and library folder
// are swept by the start-up as well). completed_at becomes the time of the
// sweep.
#include <cstdint>

#include "database/db.h"

namespace orvane::domain::transfer {

// Returns how many markers were closed; each one is logged. A database
// failure is logged and closes nothing. Blocks on the core database.
std::uint32_t close_interrupted_import_markers(infra::database::Db& db, std::int64_t now_secs);
// The same at the system clock's time.
std::uint32_t close_interrupted_import_markers(infra::database::Db& db);

}  // namespace orvane::domain::transfer
