#pragma once
// The one move of a node in a folder tree (collection tree or organizing
// tree): cycle refusal for folders, a folder name made unique among its new
// sibling folders, the node put at its position, both parents renumbered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::collections {

struct TreeMove {
  std::string_view table;          // the node's table
  std::string_view name_column;    // its name column
  std::string_view order_condition;  // extra condition of its sibling order
  bool is_folder = false;          // folders: cycle check and name rule
  std::string_view too_deep;       // message of an over-long ancestor walk
};

// Inside the caller's transaction. Returns the folder's new name, if any.
[[nodiscard]] Result<std::optional<std::string>, infra::database::DbError> move_tree_node(
    infra::database::Connection& c, const TreeMove& move, std::int64_t id,
    std::optional<std::int64_t> new_parent, std::uint32_t position);

}  // namespace orvane::domain::collections
