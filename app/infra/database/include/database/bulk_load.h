#pragma once
// A first scan loads a new library's whole catalogue at once. Its secondary
// indexes (file names, and the metadata rows by file and by key) are cheaper
// to build in one sort after the rows are in than row by row, so the scan
// drops them before the load and builds them again after it, with the
// schema's own definitions: the finished schema is the same either way. A
// load that never finished (the program stopped half-way) gets them back when
// the library is next opened.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::infra::database {

// Drops the deferrable indexes of the library schema `schema` ("lib" on an
// attached connection, "main" on the file's own). One transaction.
[[nodiscard]] Result<void, DbError> drop_deferred_indexes(Connection& conn, std::string_view schema);

// Creates those of them that are missing, exactly as the schema defines them.
// Nothing to do when all are there. One transaction.
[[nodiscard]] Result<void, DbError> restore_deferred_indexes(Connection& conn, std::string_view schema);

}  // namespace orvane::infra::database
