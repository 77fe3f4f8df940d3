/*
 * Moves a node to a new parent and index, in one of three ways chosen by the journalling mode.
 * Without a journal it checks the ids, writes, updates the tag index and announces the tree
 * change. As a change of its own it opens a journal session before the write and finishes it
 * afterwards, with a compensation ready for failures in between. As a step it records itself in a
 * session the caller already holds and leaves the index alone. Failures carry the stage they
 * happened in, and successes report the node's name after the move.
 */
#include "domain_mutation/node_move.h"

#include <utility>

#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_collections/organizing_folders.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/node_rename.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/tree_restore.h"
#include "domain_tags/tag_tree.h"
#include "node_parent.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::RejectReason;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";

NodeMoveFailure failed(NodeMoveStage stage, std::string reason, bool cycle = false, bool partial = false) {
  // The error is built first because the reason is moved away in the next statement.
  MutError error = mut_internal_error("failed to move", reason);
  return NodeMoveFailure{stage, std::move(error), std::move(reason), cycle, partial};
}

NodeMoveFailure write_failure(const DbError& error) {
  const auto* rejected = error.rejected();
  // The cycle flag is set only for a rejection with the Cycle reason; other database errors keep
  // it false.
  return failed(NodeMoveStage::Write, error.display(), rejected && rejected->reason == RejectReason::Cycle);
}

// The node's name now; empty when it cannot be read.
std::string name_of(Db& database, std::string_view kind, std::uint32_t id) {
  auto table = kind_table_and_name_column(kind);
  // An unknown kind, a missing row, a NULL name and a failed read all end as an empty string, so
  // callers cannot tell them apart.
  if (!table) return {};
  auto name = db::with_core(database, [&](Connection& c) -> Result<std::string, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT " + std::string(table->name_column) + " FROM " +
                                       std::string(table->table) + " WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::string();
    ORVANE_TRY_ASSIGN(auto text, stmt.get_opt_text(0));
    return text.value_or("");
  });
  return name ? *name : std::string();
}

// A tag's new place in the live tag index (names, parents and order reload).
Result<void, std::string> follow_in_index(Db& database, si::SearchIndexState* index, std::string_view kind) {
  if (kind != "tag") return {};
  // The dereference relies on move_node, which turns away a tag move without an index in the modes
  // that get here.
  return refresh_index_tag_definitions(database, *index);
}

NodeMoveOutcome outcome_of(Db& database, const NodeMoveRequest& r, const std::string& before,
                           std::optional<NodeMove> record, bool undo_step_made) {
  NodeMoveOutcome out;
  out.record = std::move(record);
  out.name = name_of(database, r.kind, r.id);
  // The name is read again because a move can change it: "Work" before and "Work 2" now counts as
  // renamed. An empty name means it could not be read and does not count.
  out.renamed = !out.name.empty() && out.name != before;
  out.undo_step_made = undo_step_made;
  return out;
}

Result<NodeMoveOutcome, NodeMoveFailure> move_unjournalled(Db& database, si::SearchIndexState* index,
                                                           const NodeMoveRequest& r) {
  // Has to be read before the move, as outcome_of compares it with the name found afterwards.
  const std::string before = name_of(database, r.kind, r.id);
  if (auto moved = move_node_by_kind(database, r.kind, r.id, r.parent_id, r.index); !moved) {
    return unexpected(write_failure(moved.error()));
  }
  if (auto followed = follow_in_index(database, index, r.kind); !followed) {
    return unexpected(failed(NodeMoveStage::Index, followed.error()));
  }
  auto out = outcome_of(database, r, before, std::nullopt, false);
  // Reached only once the database and the index have both followed, so listeners are not told of
  // a move that failed. Without an index, generation 0 is sent.
  if (r.announcer) r.announcer->announce(tree_broadcast_plan(index ? index->generation() : 0, tree_of_kind(r.kind)));
  return out;
}

Result<NodeMoveOutcome, NodeMoveFailure> move_own_change(Db& database, si::SearchIndexState* index,
                                                         const NodeMoveRequest& r, const NodeParent& parent,
                                                         UndoHistory& history) {
  // The old place has to be read before anything is written, since the record and the compensation
  // both need it as the way back.
  auto at = read_node_position(database, r.kind, r.id, r.uuid);
  if (!at) return unexpected(failed(NodeMoveStage::Write, at.error().display()));
  if (!*at) return unexpected(failed(NodeMoveStage::Gone, "the item no longer exists"));
  const NodePosition place = **at;
  const std::string before = name_of(database, r.kind, r.id);
  // Holds both ends of the move: going from index 2 under parent A to index 0 under B stores A, 2,
  // B, 0.
  NodeMove record{r.kind, r.id, r.uuid, place.parent_uuid, place.index, parent.uuid, r.index};
  // The session is opened before the write, so the journal already holds the record when the node
  // moves.
  auto session = begin_single_mutation(database, record);
  if (!session) {
    return unexpected(NodeMoveFailure{NodeMoveStage::Journal, session.error(),
                                      std::string(session.error().message), false, false});
  }
  if (auto moved = move_node_by_kind(database, r.kind, r.id, parent.id, r.index); !moved) {
    // The move was not made, so the journal entry is cleared and there is nothing to compensate.
    clear_journal_after_failure(database, *session);
    return unexpected(write_failure(moved.error()));
  }
  // Seen from after the move: the present parent comes first, then the parent and index to return
  // to. In the example of A and B above, that is B, A, 2.
  const JournalledMove journalled{r.kind, r.id, r.uuid, parent.uuid, place.parent_uuid, place.index};
  // Captures locals by reference, so it must be called before this function returns.
  Compensation undo = [&]() { return compensate_node_move(database, index, journalled); };
  if (auto followed = follow_in_index(database, index, r.kind); !followed) {
    // The database has already moved the node here, so the session is ended through the
    // compensation instead of merely being cleared.
    compensate_single_mutation(database, std::move(*session), history, undo);
    return unexpected(failed(NodeMoveStage::Index, followed.error()));
  }
  // The same compensation goes along, because the move is already written when finishing fails.
  if (auto finished = finish_single_mutation(database, std::move(*session), history, record, undo); !finished) {
    return unexpected(NodeMoveFailure{NodeMoveStage::Journal, finished.error(),
                                      std::string(finished.error().message), false, false});
  }
  return outcome_of(database, r, before, std::move(record), true);
}

// The move only while the node still sits where it was read, so a move made
// in between wins.
Result<NodeMoveOutcome, NodeMoveFailure> move_step(Db& database, const NodeMoveRequest& r, const NodeParent& parent,
                                                   JournalSession& session, std::uint32_t seq) {
  auto at = read_node_position(database, r.kind, r.id, r.uuid);
  if (!at) return unexpected(failed(NodeMoveStage::Write, at.error().display()));
  if (!*at) return unexpected(failed(NodeMoveStage::Gone, "the item no longer exists"));
  const NodePosition place = **at;
  const std::string before = name_of(database, r.kind, r.id);
  NodeMove record{r.kind, r.id, r.uuid, place.parent_uuid, place.index, parent.uuid, r.index};
  // The record goes into the journal before the move, so a failed put leaves the node where it
  // was.
  if (auto put = journal_put_op(database, session, seq, record); !put) {
    return unexpected(failed(NodeMoveStage::Journal, "journal record failed: " + put.error().display()));
  }
  // Takes the parent read above as the one the node is expected under, next to the new parent and
  // index.
  auto moved = restore_node_place(database, r.kind, r.id, r.uuid, place.parent_uuid, parent.uuid, r.index);
  if (!moved) {
    const auto* rejected = moved.error().rejected();
    if (rejected && rejected->reason == RejectReason::Cycle) return unexpected(failed(NodeMoveStage::Write, "cycle", true));
    return unexpected(failed(NodeMoveStage::Write, moved.error().display()));
  }
  // No error, but no move either: the node was not found where it was read, and this is reported
  // like a deleted one.
  if (!*moved) return unexpected(failed(NodeMoveStage::Gone, "the item no longer exists"));
  if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
    // The same call with the two parents swapped and the old index takes the node back.
    auto back = restore_node_place(database, r.kind, r.id, r.uuid, parent.uuid, place.parent_uuid, place.index);
    if (!back) {
      // The partial flag is set only here, where the move back returned an error as well and the
      // caller has to know that the step may still be in place.
      return unexpected(failed(NodeMoveStage::Journal,
                               committed.error() + "; self-compensate failed: " + back.error().display(), false, true));
    }
    return unexpected(failed(NodeMoveStage::Journal, committed.error()));
  }
  // No undo step is reported, because the session belongs to the caller and covers more than this
  // move.
  return outcome_of(database, r, before, std::move(record), false);
}

// A tag takes every tag below it along: the deepest of them must stay within
// the depth a creation allows there.
std::optional<NodeMoveFailure> refuse_too_deep(Db& database, const NodeMoveRequest& r,
                                               std::optional<std::int64_t> parent_id) {
  if (r.kind != "tag") return std::nullopt;
  auto limits = validate_tag_move_limits(database, r.id, parent_id);
  if (limits) return std::nullopt;
  // Only an Invalid error is a verdict on the depth; any other kind means the check itself failed
  // and is reported under the Write stage.
  if (limits.error().kind != MutErrorKind::Invalid) {
    return failed(NodeMoveStage::Write, std::string(limits.error().message));
  }
  // Copied out before the error is moved into the failure, which keeps the original error instead
  // of wrapping it as failed() does.
  std::string reason(limits.error().message);
  return NodeMoveFailure{NodeMoveStage::Refused, std::move(limits.error()), std::move(reason), false, false};
}

// The window moves by ids it read a while ago: a node or a new parent
// deleted since is named, in the words of every face, before anything moves.
std::optional<NodeMoveFailure> refuse_gone_by_id(Db& database, const NodeMoveRequest& r, const NodeKindTables& tables) {
  auto node = read_node_name(database, r.kind, r.id);
  if (!node) return failed(NodeMoveStage::Write, node.error().display());
  if (!*node) return failed(NodeMoveStage::Gone, gone_node_text(node_noun(r.kind), r.id));
  // Without a parent id there is no parent that could be gone.
  if (!r.parent_id) return std::nullopt;
  auto parent = find_node_parent(database, tables.parent_table, r.parent_id, std::nullopt);
  if (!parent) return failed(NodeMoveStage::Write, parent.error().display());
  if (*parent) return std::nullopt;
  // The missing parent is named by the tree's folder kind, not by the kind being moved: a library
  // sent to missing parent 12 gives "no library folder has the id 12".
  const auto tree = tree_tables(tree_of_kind(r.kind));
  const std::string_view parent_kind = tree ? tree->parent_kind : std::string_view(r.kind);
  return failed(NodeMoveStage::Gone, gone_node_text(node_noun(parent_kind), static_cast<std::uint32_t>(*r.parent_id)));
}

}  // namespace

// Routes the move to the function that owns the kind's tree. Two kinds share a function in the
// collection and library trees, and an argument tells it whether the node is the folder or the
// item. An unknown kind is an error and writes nothing.
Result<void, DbError> move_node_by_kind(Db& database, std::string_view kind, std::int64_t id,
                                        std::optional<std::int64_t> parent, std::uint32_t index) {
  if (kind == "tag") {
    ORVANE_TRY(tags::move_tag_node(database, id, parent, index));
  } else if (kind == "collection" || kind == "collection_folder") {
    ORVANE_TRY(collections::move_collection_tree_node(
        database, kind == "collection" ? collections::NodeKind::Collection : collections::NodeKind::Folder, id, parent,
        index));
  } else if (kind == "organizing_folder" || kind == "library") {
    ORVANE_TRY(collections::move_organizing_folder(database, kind == "organizing_folder", id, parent, index));
  } else {
    return unexpected(DbError::other("unknown kind: " + std::string(kind)));
  }
  return {};
}

Result<NodeMoveOutcome, NodeMoveFailure> move_node(Db& database, si::SearchIndexState* index,
                                                   const NodeMoveRequest& request, const Journalling& journalling) {
  // A step is exempt because move_step never touches the index; the other modes would have to
  // refresh it after a tag moves.
  if (!index && request.kind == "tag" && journalling.mode != ChangeJournal::Step) {
    return unexpected(failed(NodeMoveStage::Write, "no live index to follow the move"));
  }
  const auto tables = node_kind_tables(request.kind);
  if (!tables) return unexpected(failed(NodeMoveStage::Write, "unknown kind: " + request.kind));
  if (journalling.mode == ChangeJournal::None) {
    // Runs before the depth check, so a deleted node or parent is reported as gone and not as a
    // depth problem.
    if (auto gone = refuse_gone_by_id(database, request, *tables)) return unexpected(std::move(*gone));
    if (auto refused = refuse_too_deep(database, request, request.parent_id)) return unexpected(std::move(*refused));
    return move_unjournalled(database, index, request);
  }
  // Journalled moves may name the parent by id or by uuid, and the records need its uuid, so it is
  // resolved to a row first.
  auto parent = find_node_parent(database, tables->parent_table, request.parent_id, request.parent_uuid);
  if (!parent) return unexpected(failed(NodeMoveStage::Write, parent.error().display()));
  if (!*parent) return unexpected(failed(NodeMoveStage::Gone, "the parent no longer exists"));
  // Uses the id of the parent just found, since the request may have carried only a uuid.
  if (auto refused = refuse_too_deep(database, request, (*parent)->id)) return unexpected(std::move(*refused));
  if (journalling.mode == ChangeJournal::Step) {
    // Step mode must come with a session, and the mode below with a history; both pointers are
    // dereferenced unchecked.
    return move_step(database, request, **parent, *journalling.session, journalling.seq);
  }
  return move_own_change(database, index, request, **parent, *journalling.history);
}

}  // namespace orvane::domain::mutation
