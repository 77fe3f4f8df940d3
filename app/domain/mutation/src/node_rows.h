#pragma once
// Small reads of tree-node rows shared by the node changes: a node's id by
// its uuid, and a node's direct children.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::mutation {

// None when no row of `table` has the uuid.
[[nodiscard]] Result<std::optional<std::int64_t>, infra::database::DbError> node_id_by_uuid(
    infra::database::Connection& c, std::string_view table, const std::string& uuid);

using NodeChildren = std::map<std::int64_t, std::pair<std::string, std::string>>;  // id -> (uuid, name)

// The rows of `table` whose `parent_column` is `parent_id`, named by
// `name_column` (a library's name is its display name).
[[nodiscard]] Result<NodeChildren, infra::database::DbError> node_children(infra::database::Connection& c,
                                                                           std::string_view table,
                                                                           std::string_view parent_column,
                                                                           std::int64_t parent_id,
                                                                           std::string_view name_column = "name");

}  // namespace orvane::domain::mutation
