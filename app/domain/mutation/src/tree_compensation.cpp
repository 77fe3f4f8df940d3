// Taking one applied tree step back from its journal record, only while the
// tree is still as the step left it: a node the user changed meanwhile is
// refused, so the change reports what it could not take back.
#include <fmt/format.h>

#include "domain_collections/node_delete.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/startup_recovery.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/tree_restore.h"

namespace orvane::domain::mutation {
namespace {

using Outcome = Result<void, std::string>;

// Keeps two failures apart: an error while restoring is passed on with its own text, while a plain
// false means the restore declined, and the given refusal text is reported.
Outcome refused_unless(const Result<bool, DbError>& done, std::string_view refusal) {
  if (!done) return unexpected(done.error().display());
  if (!*done) return unexpected(std::string(refusal));
  return {};
}

Outcome refused_unless(const Result<bool, std::string>& done, std::string_view refusal) {
  if (!done) return unexpected(done.error());
  if (!*done) return unexpected(std::string(refusal));
  return {};
}

// Requires every recorded row to be restored. With 3 folders and 2 collections expected is 5, and
// a result of 4 fails with "4/5 rows restored".
Outcome rows_restored(const Result<std::uint64_t, std::string>& done, std::size_t expected) {
  if (!done) return unexpected(done.error());
  if (*done != expected) return unexpected(fmt::format("children order: {}/{} rows restored", *done, expected));
  return {};
}

std::vector<ItemKey> keys_of(const std::vector<CollectionItemSnapshot>& items) {
  std::vector<ItemKey> keys;
  for (const auto& item : items) keys.emplace_back(item.library_id, item.file_id);
  return keys;
}

// The steps the organize engine makes, and the fallback of the tree's own.
Outcome compensate_organize_record(Db& db, const OpRecord& record) {
  if (const auto* r = std::get_if<CollectionAdd>(&record)) {
    // An add that inserted nothing has nothing to delete, so the database is not touched.
    if (r->items.empty()) return {};
    auto done = delete_list_items(db, r->collection_id, keys_of(r->items), r->collection_uuid);
    if (!done) return unexpected(done.error().display());
    return {};
  }
  if (const auto* r = std::get_if<CollectionRemove>(&record)) {
    // Uses the full snapshots, not just the keys, so that members return with the positions
    // recorded before the removal.
    auto done = insert_list_items(db, r->collection_id, r->items, r->collection_uuid);
    if (!done) return unexpected(done.error().display());
    return {};
  }
  if (const auto* r = std::get_if<SmartQueryUpdate>(&record)) {
    // Gets both the query the step wrote and the one it replaced, so the restore can tell the
    // step's own value from a later one.
    auto done = restore_smart_query(db, r->list_uuid, r->new_query, r->old_query);
    if (!done) return unexpected(done.error().display());
    return {};
  }
  if (const auto* r = std::get_if<NodeDelete>(&record)) {
    constexpr std::string_view kRefused = "deleted node could not be restored (same uuid already exists?)";
    // Tag tombstones have their own restore function; the other kinds share
    // restore_node_tombstone. Both report a declined restore with the same refusal text.
    if (const auto* tag = std::get_if<TagTombstone>(&r->tombstone)) {
      auto back = collections::restore_tag_tombstone(db, *tag);
      if (!back) return unexpected(back.error().display());
      if (!*back) return unexpected(std::string(kRefused));
      return {};
    }
    return refused_unless(restore_node_tombstone(db, r->tombstone), kRefused);
  }
  if (const auto* r = std::get_if<NodeMove>(&record)) {
    // The parent the step moved the node to is passed as the expected place, and the old parent
    // and index as the destination. A node moved again since then is refused.
    return refused_unless(restore_node_place(db, r->kind, r->id, r->uuid, r->new_parent_uuid, r->old_parent_uuid, r->old_index),
                          "node move could not be reverted (identity or parent changed)");
  }
  if (const auto* r = std::get_if<NodeRename>(&record)) {
    // A name changed since is the user's and stays.
    auto done = restore_node_name(db, r->kind, r->id, r->uuid, r->new_name, r->old_name);
    if (!done) return unexpected(done.error().display());
    return {};
  }
  if (const auto* r = std::get_if<ItemOrder>(&record)) {
    // The hash of the order the step wrote guards the restore, so a later reorder by the user is
    // not overwritten by the old positions.
    return refused_unless(restore_collection_item_order(db, r->collection_uuid, r->old_order, r->new_hash),
                          "item order changed since it was applied");
  }
  // Tag links and ratings: taken back as the journal takes them back at
  // start-up (an empty record stands for a step that changed nothing).
  auto back = recover_op_at_startup(db, record);
  if (!back) return unexpected(back.error().display());
  return {};
}

}  // namespace

// Chooses the undo by record type and passes on to compensate_organize_record whatever is not
// handled here. An error means this step could not be taken back; the callers log it or report the
// command as partial. The voice alters only the wording of the refusal for a created node.
Result<void, std::string> compensate_tree_record(Db& db, const OpRecord& record, StepVoice voice) {
  if (const auto* r = std::get_if<WatchSet>(&record)) {
    return refused_unless(restore_watch_enabled(db, r->library_uuid, r->new_enabled, r->old_enabled),
                          "the realtime-updates setting changed since it was applied");
  }
  // Undoing a creation is a delete, so it is refused once the node has contents; otherwise the
  // undo would take the user's later additions with it.
  if (const auto* r = std::get_if<NodeCreate>(&record)) {
    return refused_unless(delete_created_node(db, r->kind, r->uuid, r->query),
                          voice == StepVoice::Organize ? "created node has contents now; cannot compensate"
                                                       : "created item has contents now; cannot compensate");
  }
  if (const auto* r = std::get_if<ChildrenOrder>(&record)) {
    // Folders and collections are restored in one call, so the expected count is the sum of both
    // lists.
    return rows_restored(restore_children_order(db, r->parent_uuid, r->folders, r->collections, false, true),
                         r->folders.size() + r->collections.size());
  }
  if (const auto* r = std::get_if<SiblingOrder>(&record)) {
    return rows_restored(restore_sibling_order(db, r->tree, r->parent_uuid, r->rows, true, true), r->rows.size());
  }
  if (std::holds_alternative<LibrarySet>(record)) {
    return refused_unless(restore_library_set(db, record, true), "the library set changed since it was applied");
  }
  // Item changes, deletes, moves, renames and query updates end up here, and anything still
  // unmatched there goes on to start-up recovery's handler.
  return compensate_organize_record(db, record);
}

}  // namespace orvane::domain::mutation
