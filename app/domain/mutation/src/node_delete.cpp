/*
 * Deletes a tag, collection, collection folder or organizing folder and moves its children up, or
 * deletes a whole collection folder subtree. delete_node checks the request, finds the node's id
 * and uuid and hands over by journalling mode. Apart from the subtree case the paths share
 * remove_by_id, which reports the children it renamed. A tombstone taken before the removal lets a
 * path put the node back when the index or the journal refuses, and in journalled deletions it is
 * also the body of the record. The step path leaves the index and the announcement alone.
 */
#include "domain_mutation/node_delete.h"

#include <map>
#include <utility>

#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_collections/node_delete.h"
#include "domain_collections/node_removal.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tag_tree_changes.h"
#include "domain_mutation/tree_change.h"
#include "domain_tags/tag_tree.h"
#include "child_names.h"
#include "node_rows.h"
#include "node_subtree_delete.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::TransactionKind;
namespace db = infra::database::db;
namespace coll = collections;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";
constexpr std::string_view kFailedToDelete = "failed to delete";

NodeDeleteFailure failed(NodeDeleteStage stage, std::string reason, bool partial = false) {
  // For Gone the error is built directly, which skips the log entry and the classification in
  // mut_internal_error. Other reasons pass through it and may come back as busy, damaged or disk
  // full.
  MutError error = stage == NodeDeleteStage::Gone
                       ? MutError{MutErrorKind::Internal, kFailedToDelete, std::nullopt}
                       : mut_internal_error(kFailedToDelete, reason);
  return NodeDeleteFailure{stage, std::move(error), std::move(reason), partial};
}

NodeDeleteFailure gone() { return failed(NodeDeleteStage::Gone, "the item no longer exists"); }

// Puts back the node a step deleted, from its snapshot; a node of that uuid
// made meanwhile is left alone and the step says it could not.
Result<void, std::string> restore_deleted_node(Db& database, const NodeTombstone& tombstone) {
  constexpr std::string_view kRefused = "the deleted item could not be restored";
  // Tags have a restore of their own. Only the database is put back here, which matches
  // delete_step: it has not touched the live index.
  if (const auto* tag = std::get_if<TagTombstone>(&tombstone)) {
    auto back = coll::restore_tag_tombstone(database, *tag);
    if (!back) return unexpected(back.error().display());
    if (!*back) return unexpected(std::string(kRefused));
    return {};
  }
  auto back = restore_node_tombstone(database, tombstone);
  if (!back) return unexpected(back.error().display());
  if (!*back) return unexpected(std::string(kRefused));
  return {};
}

// delete_node asks this after node_kind_tables, so that a kind with a table that is not in this
// list gets its own refusal.
bool deletable(std::string_view kind) {
  return kind == "tag" || kind == "collection" || kind == "collection_folder" || kind == "organizing_folder";
}

// The node's id and uuid (an old tag's uuid may be empty), by whichever the
// request holds; none when no node of the kind has it.
Result<std::optional<std::pair<std::uint32_t, std::string>>, DbError> identify(Db& database,
                                                                              const NodeDeleteRequest& r) {
  using Found = std::optional<std::pair<std::uint32_t, std::string>>;
  const auto tables = node_kind_tables(r.kind);
  if (!tables) return unexpected(DbError::other("unknown kind: " + r.kind));
  return db::with_core(database, [&](Connection& c) -> Result<Found, DbError> {
    // The uuid wins when both are given; the id is used only when the uuid is empty.
    const bool by_id = r.uuid.empty();
    // sibling_filter is appended after the WHERE condition, so it must be empty or continue it
    // with AND.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, COALESCE(uuid, '') FROM " + std::string(tables->table) +
                                           (by_id ? " WHERE id = ?1" : " WHERE uuid = ?1") +
                                           std::string(tables->sibling_filter)));
    if (by_id) {
      ORVANE_TRY(stmt.bind(1, std::int64_t{r.id}));
    } else {
      ORVANE_TRY(stmt.bind(1, std::string_view(r.uuid)));
    }
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return Found();
    ORVANE_TRY_ASSIGN(auto id, stmt.get_u32(0));
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(1));
    return Found(std::pair{id, std::move(uuid)});
  });
}

using Children = NodeChildren;

// A collection has no child nodes.
Result<Children, DbError> children_of(Connection& c, std::string_view kind, std::int64_t id) {
  if (kind == "tag") return node_children(c, "tags", "parent_id", id);
  if (kind == "collection_folder") return node_children(c, "list_folders", "parent_folder_id", id);
  if (kind == "organizing_folder") return node_children(c, "organizing_folders", "parent_folder_id", id);
  return Children();
}

// What a removal did to the children: numbered goes to the caller in the outcome, renamed into the
// tombstone so that a restore can give back the old names.
struct Removed {
  std::vector<NumberedChild> numbered;
  std::vector<RenamedChild> renamed;  // the same children as a tombstone keeps them
};

Removed removed_of(const Children& before, const std::vector<std::pair<std::int64_t, std::string>>& renames) {
  Removed out;
  for (const auto& [id, name] : renames) {
    out.numbered.push_back({id, name});
    // A renamed child that was absent from the earlier read has no old name to keep, so it appears
    // in numbered only.
    if (auto it = before.find(id); it != before.end()) out.renamed.push_back({it->second.first, it->second.second, name});
  }
  return out;
}

// Deletes the node with this id, its children moving up; none when no such
// node exists any more. A tag's attachments and its mentions in smart rules
// go with it.
Result<std::optional<Removed>, DbError> remove_by_id(Db& database, std::string_view kind, std::int64_t id) {
  if (kind == "tag") {
    // The children are read ahead of remove_tag_keep_children, which returns ids and new names but
    // not the old names that a tombstone needs.
    ORVANE_TRY_ASSIGN(auto found, db::with_core(database, [&](Connection& c) -> Result<std::optional<Children>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM tags WHERE id = ?1"));
      ORVANE_TRY(stmt.bind(1, id));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return std::optional<Children>();
      ORVANE_TRY_ASSIGN(auto children, children_of(c, "tag", id));
      return std::optional<Children>(std::move(children));
    }));
    if (!found) return std::optional<Removed>();
    ORVANE_TRY_ASSIGN(auto renames, tags::remove_tag_keep_children(database, id));
    return std::optional<Removed>(removed_of(*found, renames));
  }
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::optional<Removed>, DbError> {
    // The existence check, the reading of the children and the removal share one transaction, so
    // all three see the same tree. A deferred one takes SQLite's write lock at the first write, so
    // a missing node returns without taking it.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    const auto tables = node_kind_tables(kind);
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT 1 FROM " + std::string(tables->table) + " WHERE id = ?1" +
                                           std::string(tables->sibling_filter)));
    ORVANE_TRY(stmt.bind(1, id));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<Removed>();
    // Must precede the removal, after which the children sit under another parent and may have new
    // names.
    ORVANE_TRY_ASSIGN(auto before, children_of(c, kind, id));
    std::vector<coll::FolderRename> renames;
    if (kind == "collection") {
      ORVANE_TRY(coll::remove_collection(c, id));
    } else if (kind == "collection_folder") {
      ORVANE_TRY_ASSIGN(renames, coll::remove_collection_folder(c, id));
    } else {
      ORVANE_TRY_ASSIGN(renames, coll::remove_organizing_folder(c, id));
    }
    ORVANE_TRY(tx.commit());
    std::vector<std::pair<std::int64_t, std::string>> pairs(renames.begin(), renames.end());
    return std::optional<Removed>(removed_of(before, pairs));
  });
}

void note_renamed(NodeTombstone& tombstone, std::vector<RenamedChild> renamed) {
  // The variant holds one alternative, so at most one of these lines moves the vector. A
  // collection's tombstone matches none, having no children to rename.
  if (auto* t = std::get_if<TagTombstone>(&tombstone)) t->renamed = std::move(renamed);
  if (auto* f = std::get_if<CollectionFolderTombstone>(&tombstone)) f->renamed = std::move(renamed);
  if (auto* f = std::get_if<OrganizingFolderTombstone>(&tombstone)) f->renamed = std::move(renamed);
}

void announce(const NodeDeleteRequest& r, search_index::SearchIndexState* index) {
  if (!r.announcer) return;
  MutationBroadcastPlan plan;
  plan.index_generation = index ? index->generation() : 0;
  // Exactly one tree flag is set: what is neither a tag nor an organizing folder belongs to the
  // collection tree.
  plan.tags = r.kind == "tag";
  plan.libraries = r.kind == "organizing_folder";
  plan.collections = !plan.tags && !plan.libraries;
  r.announcer->announce(plan);
}

Result<std::optional<NodeTombstone>, NodeDeleteFailure> snapshot_of(Db& database, NodeDeleteRequest& r) {
  // Moves the caller's snapshot out of the request, so this may be called only once per request.
  if (r.snapshot) return std::move(r.snapshot);
  auto captured = capture_node_tombstone(database, r.kind, r.uuid);
  if (!captured) return unexpected(failed(NodeDeleteStage::Write, captured.error().display()));
  return std::move(*captured);
}

Result<NodeDeleteOutcome, NodeDeleteFailure> delete_unjournalled(Db& database, search_index::SearchIndexState* index,
                                                                 NodeDeleteRequest& r, std::uint32_t id,
                                                                 const std::string& uuid) {
  // No tombstone is taken and no children are numbered on this branch; the outcome carries counts
  // instead.
  if (r.subtree) {
    auto counts = delete_collection_subtree(database, id, r.allow_locked);
    if (!counts) return unexpected(failed(NodeDeleteStage::Write, counts.error().display()));
    if (!*counts) return unexpected(gone());
    NodeDeleteOutcome outcome;
    outcome.deleted = true;
    outcome.folders = (*counts)->folders;
    outcome.collections = (*counts)->collections;
    outcome.preserved = (*counts)->preserved;
    announce(r, index);
    return outcome;
  }
  // Only a tag is in the live index; its tombstone puts it back should the
  // index refuse. An old tag without a uuid has none and is left to the
  // next reload then.
  const bool indexed = r.kind == "tag" && index;
  std::optional<NodeTombstone> tombstone;
  if (indexed && !uuid.empty()) {
    // The request may have named the tag by id alone, while snapshot_of captures by uuid.
    r.uuid = uuid;
    // Taken before the removal, while there is still something to capture; a failure here returns
    // with nothing deleted.
    ORVANE_TRY_ASSIGN(tombstone, snapshot_of(database, r));
  }
  auto removed = remove_by_id(database, r.kind, id);
  if (!removed) return unexpected(failed(NodeDeleteStage::Write, removed.error().display()));
  if (!*removed) return unexpected(gone());
  if (indexed) {
    if (auto followed = delete_tags_in_index(*index, id, database); !followed) {
      std::string reason(followed.error().message);
      if (tombstone) {
        // The snapshot dates from before the removal, so the new names are added first; the
        // restore needs them to undo the renaming.
        note_renamed(*tombstone, (*removed)->renamed);
        if (auto back = undo_node_deletion_now(database, *index, *tombstone); !back) {
          logging::record(logging::Level::Warn, kLog, "変更系: 索引追従の失敗後に削除を戻せなかった",
                          {{"error", back.error()}});
        }
      }
      return unexpected(NodeDeleteFailure{NodeDeleteStage::Index, followed.error(), std::move(reason), false});
    }
  }
  NodeDeleteOutcome outcome;
  outcome.deleted = true;
  outcome.numbered = std::move((*removed)->numbered);
  announce(r, index);
  return outcome;
}

Result<NodeDeleteOutcome, NodeDeleteFailure> delete_own_change(Db& database, search_index::SearchIndexState& index,
                                                               NodeDeleteRequest& r, std::uint32_t id,
                                                               UndoHistory& history) {
  ORVANE_TRY_ASSIGN(auto snapshot, snapshot_of(database, r));
  if (!snapshot) return unexpected(gone());
  NodeDelete record{std::move(*snapshot)};
  {
    // The text is what the journal would keep: measured once, before any write.
    auto text = op_record_to_json(OpRecord{record});
    if (!text) return unexpected(failed(NodeDeleteStage::Write, text.error().display()));
    // A text of exactly cap_bytes passes: with a cap of 1000, 1000 bytes are accepted and 1001
    // refused.
    if (text->size() > r.cap_bytes) {
      return unexpected(NodeDeleteFailure{
          NodeDeleteStage::TooBig,
          MutError{MutErrorKind::TooMany,
                   "the deletion snapshot exceeds the undo safety cap; delete this item in the app instead",
                   std::nullopt},
          "the deletion snapshot exceeds the undo safety cap", false});
    }
  }
  // From here on an early return has to clear, compensate or finish the session, so that no
  // unfinished journal entry stays behind.
  auto session = begin_single_mutation(database, OpRecord{record});
  if (!session) {
    return unexpected(
        NodeDeleteFailure{NodeDeleteStage::Journal, session.error(), std::string(session.error().message), false});
  }
  // Read before the removal, which may rename the children; record_renamed_children is given these
  // names afterwards.
  auto children = read_child_names(database, record.tombstone);
  if (!children) {
    clear_journal_after_failure(database, *session);
    logging::record(logging::Level::Warn, kLog, "変更系: 削除の前の子の名前の読取に失敗",
                    {{"error", children.error().display()}});
    return unexpected(failed(NodeDeleteStage::Write, children.error().display()));
  }
  auto removed = remove_by_id(database, r.kind, id);
  if (!removed) {
    clear_journal_after_failure(database, *session);
    logging::record(logging::Level::Warn, kLog, "変更系: 削除の適用に失敗", {{"error", removed.error().display()}});
    return unexpected(failed(NodeDeleteStage::Write, removed.error().display()));
  }
  NodeDeleteOutcome outcome;
  // Not finding the node is no failure here: with the snapshot in hand the record still becomes an
  // undo step, and deleted stays false.
  outcome.deleted = removed->has_value();
  if (*removed) {
    outcome.numbered = std::move((*removed)->numbered);
    // The deletion stands either way; only undo's giving the names back is lost.
    if (auto noted = record_renamed_children(database, record.tombstone, *children); !noted) {
      logging::record(logging::Level::Warn, kLog, "変更系: 削除で付いた番号の記録に失敗 (undo で名前は戻らない)",
                      {{"error", noted.error().display()}});
    }
  }
  // Refers to record instead of copying it, so a restore sees the renames noted above; record may
  // be moved from only after the finish.
  Compensation undo = [&]() { return undo_node_deletion_now(database, index, record.tombstone); };
  // Other kinds are not in the live index, and a tag that was already gone has not been removed by
  // this call.
  if (outcome.deleted && r.kind == "tag") {
    if (auto followed = delete_tags_in_index(index, id, database); !followed) {
      compensate_single_mutation(database, std::move(*session), history, undo);
      return unexpected(NodeDeleteFailure{NodeDeleteStage::Index, followed.error(),
                                          std::string(followed.error().message), false});
    }
  }
  if (auto finished = finish_single_mutation(database, std::move(*session), history, OpRecord{record}, undo);
      !finished) {
    return unexpected(
        NodeDeleteFailure{NodeDeleteStage::Journal, finished.error(), std::string(finished.error().message), false});
  }
  outcome.record = std::move(record);
  outcome.undo_step_made = true;
  announce(r, &index);
  return outcome;
}

Result<NodeDeleteOutcome, NodeDeleteFailure> delete_step(Db& database, NodeDeleteRequest& r, std::uint32_t id,
                                                         JournalSession& session, std::uint32_t seq) {
  ORVANE_TRY_ASSIGN(auto snapshot, snapshot_of(database, r));
  if (!snapshot) return unexpected(gone());
  NodeDelete record{std::move(*snapshot)};
  // The journal gets the step before the node goes, so a failed write here leaves the tree
  // untouched. This first version has no renames from the removal yet.
  if (auto put = journal_put_op(database, session, seq, record); !put) {
    return unexpected(NodeDeleteFailure{NodeDeleteStage::Journal, mut_internal_error(kJournalWriteFailed, put.error()),
                                        "journal record failed: " + put.error().display(), false});
  }
  auto removed = remove_by_id(database, r.kind, id);
  if (!removed) return unexpected(failed(NodeDeleteStage::Write, removed.error().display()));
  NodeDeleteOutcome outcome;
  outcome.deleted = removed->has_value();
  if (*removed) {
    // Added before the commit, so that both the committed record and a restore know the children's
    // new names.
    note_renamed(record.tombstone, (*removed)->renamed);
    outcome.numbered = std::move((*removed)->numbered);
  }
  // Without its commit the deletion must not stand, so the node is restored from the tombstone.
  if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
    MutError error{MutErrorKind::Internal, kJournalWriteFailed, std::nullopt};
    auto back = restore_deleted_node(database, record.tombstone);
    if (!back) {
      return unexpected(NodeDeleteFailure{NodeDeleteStage::Journal, std::move(error),
                                          committed.error() + "; self-compensate failed: " + back.error(), true});
    }
    return unexpected(NodeDeleteFailure{NodeDeleteStage::Journal, std::move(error), committed.error(), false});
  }
  // Nothing is announced and undo_step_made is not set: a step is one part of a larger change,
  // whose session belongs to the caller.
  outcome.record = std::move(record);
  return outcome;
}

}  // namespace

Result<NodeDeleteOutcome, NodeDeleteFailure> delete_node(Db& database, search_index::SearchIndexState* index,
                                                         NodeDeleteRequest request, const Journalling& journalling) {
  if (!node_kind_tables(request.kind)) return unexpected(failed(NodeDeleteStage::Write, "unknown kind: " + request.kind));
  if (!deletable(request.kind)) return unexpected(failed(NodeDeleteStage::Write, request.kind + " cannot be deleted here"));
  if (request.subtree && (request.kind != "collection_folder" || journalling.mode != ChangeJournal::None)) {
    return unexpected(failed(NodeDeleteStage::Write, "a whole folder subtree is deleted only unjournalled"));
  }
  // Tombstones are captured by uuid, so a node known only by its id could not be recorded.
  if (journalling.mode != ChangeJournal::None && request.uuid.empty()) {
    return unexpected(failed(NodeDeleteStage::Write, "a journalled deletion names its node by uuid"));
  }
  auto identity = identify(database, request);
  if (!identity) return unexpected(failed(NodeDeleteStage::Write, identity.error().display()));
  // A journalled deletion the caller took a snapshot for still becomes the
  // undo step when another writer removed the node first; it deletes nothing.
  const bool already_gone = journalling.mode == ChangeJournal::OwnChange && request.snapshot;
  if (!*identity && !already_gone) return unexpected(gone());
  // When the node is already gone the id becomes 0, which SQLite does not hand out by itself, so
  // remove_by_id finds no row and deleted stays false.
  const auto [id, uuid] = identity->value_or(std::pair<std::uint32_t, std::string>{0, request.uuid});
  switch (journalling.mode) {
    case ChangeJournal::None:
      return delete_unjournalled(database, index, request, id, uuid);
    case ChangeJournal::OwnChange:
      // This path takes the index by reference, so it is required for every kind, even those the
      // index does not hold. The other two accept null: one tests it and the other does not use
      // it.
      if (!index) return unexpected(failed(NodeDeleteStage::Write, "no live index to follow the deletion"));
      return delete_own_change(database, *index, request, id, *journalling.history);
    case ChangeJournal::Step:
      return delete_step(database, request, id, *journalling.session, journalling.seq);
  }
  // Reached only if mode holds a value outside the three cases.
  return unexpected(failed(NodeDeleteStage::Write, "unknown journalling"));
}

}  // namespace orvane::domain::mutation
