#pragma once
// The core data store as the start-up sees it: opening and migrating the
// databases, and the catalogue reads and tidy-ups of the set-up routine.
#include <memory>

#include "startup/services.h"

namespace orvane::assembly {

// Opens core, analysis and undo databases with the data store's migrations.
// A schema newer than this program is DbOpenError::SchemaTooNew (the file is
// left as it was); any other failure is DbOpenError::Other with its text.
std::shared_ptr<startup::DatabaseService> make_database_service();

}  // namespace orvane::assembly
