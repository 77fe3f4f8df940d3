#pragma once
// Emptying the whole collection tree: the window's "clear collections",
// which no other face offers, so nothing is journalled. Every collection and
// smart collection (locked ones too) and every folder goes in one
// transaction, their members with them; pins and the system lists keep
// theirs. The caller's announcer is told once it is done.
#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/change_announcer.h"

namespace orvane::domain::mutation {

// Errors: the database error (then nothing was deleted or told).
[[nodiscard]] Result<void, infra::database::DbError> clear_collection_tree(infra::database::Db& db,
                                                                          ChangeAnnouncer* announcer);

}  // namespace orvane::domain::mutation
