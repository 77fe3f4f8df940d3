#pragma once
// Giving the space of deleted embeddings back: the analysis database is
// checkpointed, then vacuumed when enough of it is free.
#include <cstdint>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

// The free pages a vacuum gave back, or 0 when too few were free for one.
// Holds the analysis connection's lock while it works.
Result<std::int64_t, DbError> shrink_analysis_db(Db& db);

}  // namespace orvane::infra::database
