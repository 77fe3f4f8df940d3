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

// Puts a deleted folder or collection back (a tag: restore_tag_tombstone).
// True when the node was put back; false when its uuid exists already.
[[nodiscard]] Result<bool, infra::database::DbError> restore_node_tombstone(infra::database::Db& db,
                                                                            const NodeTombstone& tombstone);

struct DeletedTag {
  std::uint32_t id = 0;
  std::vector<RenamedChild> renamed;  // children that had to take a numbered name
};
// Deletes the tag with this uuid again, its children moving up; none when no
// tag has the uuid.
[[nodiscard]] Result<std::optional<DeletedTag>, infra::database::DbError> delete_tag_by_uuid(
    infra::database::Db& db, const std::string& uuid);

// Redo of a deletion of a folder or collection: the node named by the
// tombstone is deleted again, a folder's children moving up to its parent
// (numbered where their name clashes there). None when no such node exists;
// otherwise the children that had to take a numbered name this time.
[[nodiscard]] Result<std::optional<std::vector<RenamedChild>>, infra::database::DbError> delete_node_by_tombstone(
    infra::database::Db& db, const NodeTombstone& tombstone);

// Undo of a creation: deletes the node only while it is still empty and
// unchanged (no children, no members, no attachments, the smart rule it was
// created with). True when the node is gone, false when kept for the user.
[[nodiscard]] Result<bool, std::string> delete_created_node(infra::database::Db& db, const std::string& kind,
                                                            const std::string& uuid,
                                                            const std::optional<std::string>& expected_query);

// Redo of a creation: makes the node again under its parent (its old id when
// free). True when the node exists afterwards; false when its parent is gone,
// a sibling took its name or it cannot be made.
[[nodiscard]] Result<bool, std::string> redo_node_create(infra::database::Db& db, const NodeCreate& record);

}  // namespace orvane::domain::mutation
