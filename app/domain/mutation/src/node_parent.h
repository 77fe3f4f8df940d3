#pragma once
// The parent a node is created or moved under, by whichever of id and uuid
// the caller holds; the other is read from the catalogue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"

namespace orvane::domain::mutation {

struct NodeParent {
  std::optional<std::int64_t> id;  // none of both: top level
  std::optional<std::string> uuid;
};

// None when no node of `parent_table` has the id or uuid asked for.
[[nodiscard]] Result<std::optional<NodeParent>, infra::database::DbError> find_node_parent(
    infra::database::Db& db, std::string_view parent_table, const std::optional<std::int64_t>& id,
    const std::optional<std::string>& uuid);

}  // namespace orvane::domain::mutation
