#pragma once
// The one-time rewrite of smart collections' UCS category conditions into tag
// conditions (code of core migration step 15).
#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"
#include "database/ucs_catalog.h"

namespace orvane::infra::database {

// Converts every convertible "ucsCategory" condition of the smart lists into
// tags under "UCS" (created where missing) merged into `tagIds`; what cannot
// be converted stays and is counted in needs_review. Every UCS value of a row
// is resolved against the catalogue before any tag is created for it, so a
// row with a value outside the catalogue creates no tags. Runs inside the
// caller's transaction. Errors: Sqlite, Other (tag id range, serialisation).
[[nodiscard]] Result<SmartUcsMigrationReport, DbError> migrate_smart_ucs_conditions(
    Connection& conn, const UcsCatalog& catalog);

}  // namespace orvane::infra::database
