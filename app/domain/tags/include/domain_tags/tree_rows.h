#pragma once
// Small steps shared by the tree tables (tags, collections, their folders,
// organizing folders, libraries): reading child ids, writing positions
// 0, 1, 2 ..., and taken sibling names folded in full Unicode lower case.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::tree {

using infra::database::Connection;
using infra::database::DbError;
using ParentFolder = std::optional<std::int64_t>;

// Ids returned by `sql`, which binds ?1 to `parent` and, when given, ?2 to `without`.
[[nodiscard]] Result<std::vector<std::int64_t>, DbError> read_ids(
    Connection& c, std::string_view sql, ParentFolder parent,
    std::optional<std::int64_t> without = std::nullopt);

// "UPDATE {table} SET sort_order = i WHERE id = ids[i]" for every id.
[[nodiscard]] Result<void, DbError> write_positions(Connection& c, std::string_view table,
                                                    const std::vector<std::int64_t>& ids);

// The names of `table`'s rows under `parent` (all kinds), except `exclude`,
// folded with full Unicode lower-casing: the one case rule of every tree.
[[nodiscard]] Result<std::set<std::string>, DbError> taken_child_names(
    Connection& c, std::string_view table, std::string_view name_column, ParentFolder parent,
    const std::vector<std::int64_t>& exclude);

// The error of a move into one's own descendant, shared by both folder trees.
DbError circular_descendant_error();

// Walks up from `new_parent` through `table`'s parent_folder_id and fails
// when it meets `node` (Cycle) or exceeds 10000 look-ups (Other `too_deep`).
[[nodiscard]] Result<void, DbError> refuse_folder_cycle(Connection& c, std::string_view table,
                                                        std::int64_t node,
                                                        std::int64_t new_parent,
                                                        std::string_view too_deep);

}  // namespace orvane::domain::tree
