#pragma once
// Removing one node of the collection tree or of the library tree without
// cascading: a folder's children move up behind its parent's own children
// (a child folder whose name is taken there gets the first free number), and
// the parent's children are numbered again. Steps inside the caller's
// transaction; the node's row must exist.
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"
#include "domain_collections/collections.h"

namespace orvane::domain::collections {

// A collection or smart collection (never a system list).
[[nodiscard]] Result<void, DbError> remove_collection(Connection& core, std::int64_t id);
// Returns the child folders that took a numbered name.
[[nodiscard]] Result<std::vector<FolderRename>, DbError> remove_collection_folder(Connection& core, std::int64_t id);
[[nodiscard]] Result<std::vector<FolderRename>, DbError> remove_organizing_folder(Connection& core, std::int64_t id);

}  // namespace orvane::domain::collections
