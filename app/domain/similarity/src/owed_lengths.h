#pragma once
// The mark a library's catalogue keeps while the search index has not heard
// of lengths an analysis run put right: set in the transaction that corrects
// a row, cleared once the index holds them, so a program killed in between
// tells the index at its next start. Kept as 'index_owes_lengths' in
// lib.scan_meta.
#include <string>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"

namespace orvane::domain::similarity {

// Inside the caller's transaction on the library's connection.
Result<void, infra::database::DbError> mark_owed_lengths(infra::database::Connection& c);
// Whether the mark is set; false when the catalogue cannot be read (logged).
bool index_owes_lengths(infra::database::Db& db, const std::string& uuid);
// A failure is logged: the next cycle tells the index once more.
void clear_owed_lengths(infra::database::Db& db, const std::string& uuid);

}  // namespace orvane::domain::similarity
