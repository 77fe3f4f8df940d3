#pragma once
// Deleted tree nodes coming back from their tombstones, and the deletion of a
// tag again by its uuid (redo). Restoring never overwrites: a node whose uuid
// exists is left alone.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

// True when the node was put back; false when its uuid exists already.
// Errors: the database error, or Other for a kind that cannot be restored here.
[[nodiscard]] Result<bool, infra::database::DbError> restore_folder_node_tombstone(infra::database::Db& db,
                                                                                   const NodeTombstone& tombstone);

struct DeletedTag {
  std::uint32_t id = 0;
  std::vector<RenamedChild> renamed;  // children that had to take a numbered name
};
// Deletes the tag with this uuid again, its children moving up; none when no
// tag has the uuid.
[[nodiscard]] Result<std::optional<DeletedTag>, infra::database::DbError> delete_tag_by_uuid(
    infra::database::Db& db, const std::string& uuid);

}  // namespace orvane::domain::mutation
