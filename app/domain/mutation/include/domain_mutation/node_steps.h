#pragma once
// Tree steps on single nodes: moving a node to another parent and place.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/tree_change.h"

namespace orvane::domain::mutation {

struct NodePosition {
  std::optional<std::string> parent_uuid;  // none: top level
  std::uint32_t index = 0;                 // among the siblings of its own table
};

// The node's place, or none when no row has this id and uuid.
[[nodiscard]] Result<std::optional<NodePosition>, DbError> read_node_position(Db& db, std::string_view kind,
                                                                              std::uint32_t id,
                                                                              const std::string& uuid);

// Moving a node of `kind` under `new_parent_uuid` (none: top level) at
// `new_index`. A tag or folder whose name is taken under the new parent is
// first renamed to the first free numbered name as a step of its own, so the
// change records both names and undo gives the old name back after moving
// the node home.
std::vector<TreeStep> node_move_steps(Db& db, std::string kind, std::string uuid,
                                      std::optional<std::string> new_parent_uuid, std::uint32_t new_index);

// The tombstone of the node of `kind` ("tag", "collection",
// "collection_folder", "organizing_folder") with this uuid: everything undo
// needs to put it back. None when no such node exists.
[[nodiscard]] Result<std::optional<NodeTombstone>, DbError> capture_node_tombstone(Db& db, std::string_view kind,
                                                                                   const std::string& uuid);

// Deleting a tag, collection, collection folder or organizing folder, its
// children moving up. Fails with "the item no longer exists" when the node is
// gone and with "{kind} cannot be deleted here" for a library.
TreeStep node_delete_step(Db& db, std::string kind, std::string uuid);

// A deletion as a change records it: the first step notes the sort orders
// under the node's parent and under the node, then deletes; the second
// journals every order the deletion changed there. Undo therefore puts the
// node back without renumbering a single sibling.
std::vector<TreeStep> node_delete_steps(Db& db, std::string kind, std::string uuid);

// Creating a node of `kind` ("tag", "organizing_folder", "collection_folder",
// "collection"; a collection with a rule is a smart collection) with the
// caller's uuid, last under its parent.
TreeStep node_create_step(Db& db, std::string kind, std::string uuid, std::string name,
                          std::optional<std::string> parent_uuid, std::optional<std::string> query);

// Puts the children of one parent of the "tag", "library" or "collection"
// tree into natural name order ("take2" before "take10"); each child table
// is numbered on its own. Children already in order record nothing.
// `descending` is the exact reverse of the ascending order, equal names included.
TreeStep children_order_step(Db& db, std::string tree, std::optional<std::string> parent_uuid,
                             bool descending = false);

// Renaming a node; the old and new names are recorded for undo. The step
// writes the name as given: trimming and clash checks are the caller's. A
// node renamed meanwhile keeps the other name.
TreeStep node_rename_step(Db& db, std::string kind, std::string uuid, std::string new_name);

// Creating, changing or deleting a library set (`before` / `after` none) and
// the other sets' order, as the caller read them; refused when the set is no
// longer what `before` says or its new name is taken.
TreeStep library_set_step(Db& db, std::optional<LibrarySetSnap> before, std::optional<LibrarySetSnap> after,
                          std::vector<OrderChange> orders);

// Replacing a smart collection's rule (checked first).
TreeStep smart_query_step(Db& db, std::string collection_uuid, std::string new_query);
// Switching a library's realtime-updates (watch) flag. Only the stored value
// changes: starting or stopping the watcher is the caller's.
TreeStep watch_flag_step(Db& db, std::string library_uuid, bool enabled);
// Both record nothing when the value already is the one asked for, so the
// previous undo step stays.

}  // namespace orvane::domain::mutation
