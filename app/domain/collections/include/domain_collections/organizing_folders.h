#pragma once
// The tree of organizing folders that holds the libraries: moves that keep
// folders out of their own subtree, sibling folder names distinct ignoring
// case, and gap-free positions, numbered separately for child folders and
// child libraries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_collections/collections.h"

namespace orvane::domain::collections {

// Moves an organizing folder (`is_folder`) or a library under `new_parent`
// (none: top level) at `position` (past the end: last), in one transaction.
// Returns the folder's new name when its name clashed there. Errors: Rejected
// Cycle, Other "organizing folder ancestry too deep (cycle?)", the no-row
// error for an unknown node, the database error; the tree is then unchanged.
[[nodiscard]] Result<std::optional<std::string>, DbError> move_organizing_folder(
    Db& db, bool is_folder, std::int64_t id, ParentFolder new_parent, std::uint32_t position);

// Steps inside the caller's transaction.
[[nodiscard]] Result<std::string, DbError> unique_organizing_folder_name(
    Connection& core, ParentFolder parent, const std::vector<std::int64_t>& exclude,
    std::string_view wanted);
[[nodiscard]] Result<void, DbError> renumber_tree_siblings(Connection& core, bool is_folder,
                                                          ParentFolder parent);

}  // namespace orvane::domain::collections
