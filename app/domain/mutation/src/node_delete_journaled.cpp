/*
 * Handles both directions of a node deletion from one snapshot: putting the node back and deleting
 * it. The way back picks its route by the variant alternative the snapshot holds; a tag is
 * restored in the database first and then followed in the live search index, while the other kinds
 * end with the database restore. The way forward derives the kind word and uuid from the snapshot,
 * passes them on together with it, and has the deletion journalled as a change of its own in the
 * given history.
 */
#include "base/result.h"
#include "domain_collections/node_delete.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/tag_tree_changes.h"

namespace orvane::domain::mutation {

namespace {

// The kind word and uuid a deletion names the snapshot's node by.
std::string kind_of_tombstone(const NodeTombstone& snapshot) {
  if (std::holds_alternative<TagTombstone>(snapshot)) return "tag";
  if (std::holds_alternative<CollectionFolderTombstone>(snapshot)) return "collection_folder";
  if (std::holds_alternative<OrganizingFolderTombstone>(snapshot)) return "organizing_folder";
  // An alternative not tested above would be called a collection here, while the std::get in
  // uuid_of_tombstone would throw for it.
  return "collection";
}

std::string uuid_of_tombstone(const NodeTombstone& snapshot) {
  if (const auto* t = std::get_if<TagTombstone>(&snapshot)) return t->uuid;
  if (const auto* f = std::get_if<CollectionFolderTombstone>(&snapshot)) return f->folder.uuid;
  if (const auto* f = std::get_if<OrganizingFolderTombstone>(&snapshot)) return f->uuid;
  return std::get<CollectionTombstone>(snapshot).uuid;
}

}  // namespace

Result<void, std::string> undo_node_deletion_now(Db& database, search_index::SearchIndexState& index,
                                                 const NodeTombstone& snapshot) {
  if (const auto* tag = std::get_if<TagTombstone>(&snapshot)) {
    auto restored = collections::restore_tag_tombstone(database, *tag);
    if (!restored) return unexpected(restored.error().display());
    // An empty result carries no new tag id and no files, so the index is left alone and the undo
    // still succeeds.
    if (!*restored) return {};
    if (auto refreshed = refresh_index_tag_definitions(database, index); !refreshed) return refreshed;
    // The files are attached under new_tag_id, the id reported by the restore, so the reload of
    // the tag definitions has to come before this.
    std::vector<TagChange> attached;
    for (const auto& [library, file] : (*restored)->reattached) {
      attached.push_back({static_cast<std::int32_t>(library), file, static_cast<std::int32_t>((*restored)->new_tag_id),
                          true, std::nullopt});
    }
    if (auto indexed = apply_tag_changes_to_index(index, attached, false); !indexed) {
      return unexpected(std::string(indexed.error().message));
    }
    return {};
  }
  auto restored = restore_node_tombstone(database, snapshot);
  if (!restored) return unexpected(restored.error().display());
  return {};  // false: the uuid exists again, which is what undo wants
}

Result<bool, MutError> delete_node_with_snapshot(Db& database, search_index::SearchIndexState& index,
                                                 UndoHistory& history, NodeTombstone snapshot, std::size_t cap_bytes) {
  NodeDeleteRequest request;
  // Kind and uuid are read here because the snapshot is moved into the request right after.
  request.kind = kind_of_tombstone(snapshot);
  request.uuid = uuid_of_tombstone(snapshot);
  request.snapshot = std::move(snapshot);
  request.cap_bytes = cap_bytes;
  auto deleted = delete_node(database, &index, std::move(request), Journalling::own_change(history));
  if (!deleted) return unexpected(deleted.error().error);
  return deleted->deleted;
}

}  // namespace orvane::domain::mutation
