#pragma once
// What deleting nodes would rename, for a dry run: the deletions run in the
// given order inside one core transaction that is then rolled back, through
// the same row changes as a real deletion, so a dry run names exactly the
// numbered names the run will give and leaves nothing behind.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

struct NodeToDelete {
  std::string kind;  // "tag", "collection", "collection_folder", "organizing_folder"
  std::uint32_t id = 0;
};

// One list per node, in the order given: the children that would take a
// numbered name as that node is deleted (empty for a node already gone).
[[nodiscard]] Result<std::vector<std::vector<RenamedChild>>, infra::database::DbError> preview_node_deletions(
    infra::database::Db& db, const std::vector<NodeToDelete>& nodes);

}  // namespace orvane::domain::mutation
