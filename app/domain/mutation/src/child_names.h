#pragma once
// The names of a tree node's direct children around its deletion: read just
// before it, and compared just after it, so the tombstone knows which
// children the deletion numbered and undo can give their names back.
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

using ChildNames = std::vector<std::pair<std::string, std::string>>;  // (uuid, name)

// Every direct child of the tombstone's node, in each child table of its
// kind; none for a collection or a node that is gone.
[[nodiscard]] Result<ChildNames, infra::database::DbError> read_child_names(infra::database::Db& database,
                                                                            const NodeTombstone& tombstone);

// Replaces the tombstone's renamed list with the children whose name now
// differs from `before`; on an error the tombstone is left as it was.
[[nodiscard]] Result<void, infra::database::DbError> record_renamed_children(infra::database::Db& database,
                                                                             NodeTombstone& tombstone,
                                                                             const ChildNames& before);

}  // namespace orvane::domain::mutation
