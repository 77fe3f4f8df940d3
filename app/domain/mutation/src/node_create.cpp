/*
 * Creates tags, organizing folders, collection folders and collections. create_node checks the
 * request, resolves the parent and builds the record, then picks one of three paths by journalling
 * mode. An unjournalled creation and one that is its own undo step both insert the row, let the
 * live tag index follow and try to remove the row again if that fails; the second also keeps a
 * journal session around the write. A step of a larger change writes only to the journal and the
 * database and leaves the index alone.
 */
#include "domain_mutation/node_create.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_name_limit.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tree_change.h"
#include "node_parent.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";

// partial is true only when a step could not remove its own row after a failed commit, so the new
// node may still exist.
NodeCreateFailure failed(NodeCreateStage stage, MutError error, std::string reason, bool partial = false) {
  return NodeCreateFailure{stage, std::move(error), std::move(reason), partial};
}

NodeCreateFailure write_failure(std::string reason) {
  // Built before reason is moved away. mut_internal_error may replace the message with a busy,
  // damage or disk full text, while reason keeps the raw cause.
  MutError error = mut_internal_error("failed to create", reason);
  return failed(NodeCreateStage::Write, std::move(error), std::move(reason));
}

NodeCreateFailure journal_failure(std::string reason, bool partial = false) {
  return failed(NodeCreateStage::Journal, MutError{MutErrorKind::Internal, kJournalWriteFailed, std::nullopt},
                std::move(reason), partial);
}

// The new node's row, last under its parent; its id.
Result<std::uint32_t, DbError> insert_node_row(Db& database, const NodeCreateRequest& r,
                                               std::optional<std::int64_t> parent) {
  if (r.kind == "collection_folder") return collections::insert_collection_folder_row(database, r.uuid, r.name, parent);
  if (r.kind == "collection") {
    return r.query ? collections::insert_smart_collection_row(database, r.uuid, r.name, parent, *r.query)
                   : collections::insert_collection_row(database, r.uuid, r.name, parent, r.members);
  }
  const auto tables = node_kind_tables(r.kind);
  const std::string table(tables->table);
  const std::string parent_column(tables->parent_column);
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    // IS also matches a NULL parent, which = would not, so top-level nodes are ordered among
    // themselves. Siblings at 0, 1 and 4 give the new row 5; with no siblings COALESCE supplies -1
    // and the row gets 0.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("INSERT INTO " + table + " (name, " + parent_column +
                                       ", color, created_at, sort_order, uuid) VALUES (?1, ?2, NULL, ?3, "
                                       "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM " + table + " WHERE " +
                                       parent_column + " IS ?2), ?4)"));
    ORVANE_TRY(stmt.bind(1, std::string_view(r.name)));
    ORVANE_TRY(stmt.bind(2, parent));
    ORVANE_TRY(stmt.bind(3, std::max<std::int64_t>(0, now_unix_secs())));
    ORVANE_TRY(stmt.bind(4, std::string_view(r.uuid)));
    ORVANE_TRY(stmt.execute());
    // last_insert_rowid belongs to the connection, so it has to be read from the same one, before
    // another insert.
    ORVANE_TRY_ASSIGN(auto last, c.prepare("SELECT last_insert_rowid()"));
    ORVANE_TRY(last.step());
    ORVANE_TRY_ASSIGN(auto id, last.get_u32(0));
    return id;
  });
}

// A new tag joins the live tag index under its parent; the other nodes are
// not in the index.
Result<void, std::string> follow_in_index(si::SearchIndexState* index, const NodeCreateRequest& r,
                                          std::uint32_t id, std::optional<std::int64_t> parent) {
  if (r.kind != "tag") return {};
  return si::edit_tag_tree(*index, [&](si::TagIndex& tags) {
    si::TagNode node;
    node.id = id;
    node.name = r.name;
    if (parent) node.parent_id = static_cast<std::uint32_t>(*parent);
    // The path is built from the parent's node in the index; a tag without a parent passes null
    // and gets a top-level path.
    node.path = si::child_tag_path(parent ? tags.node(static_cast<std::uint32_t>(*parent)) : nullptr, r.name);
    tags.insert_tag(std::move(node));
  });
}

// Removes the node just made (only while it is still empty and unchanged).
Result<void, std::string> take_back(Db& database, const NodeCreateRequest& r) {
  auto removed = delete_created_node(database, r.kind, r.uuid, r.query);
  ORVANE_TRY(removed);
  // The helper reports a node it did not remove as false and not as an error; it becomes one here,
  // so that callers learn the take-back did not happen.
  if (!*removed) return unexpected(std::string("the created item could not be removed"));
  return {};
}

// The index could not follow: the node goes again, and the index with it.
Result<void, std::string> take_back_with_index(Db& database, si::SearchIndexState* index,
                                               const NodeCreateRequest& r, std::uint32_t id) {
  // The row goes first: if it cannot be removed, the index is left as it is.
  auto back = take_back(database, r);
  if (!back) return back;
  if (r.kind == "tag") {
    auto dropped = si::edit_tag_tree(*index, [&](si::TagIndex& tags) {
      // The tag may not have got into the index, as this also runs when following the creation
      // there failed.
      if (tags.node(id)) tags.remove_tags(id);
    });
    // The row is already gone, so a failure here is logged and the take-back still counts as done.
    if (!dropped) {
      logging::record(logging::Level::Warn, kLog, "変更系: 作成の補償後の索引追従に失敗", {{"error", dropped.error()}});
    }
  }
  return {};
}

Result<NodeCreateOutcome, NodeCreateFailure> create_unjournalled(Db& database, si::SearchIndexState* index,
                                                                 const NodeCreateRequest& r, NodeCreate record,
                                                                 std::optional<std::int64_t> parent) {
  auto id = insert_node_row(database, r, parent);
  if (!id) return unexpected(write_failure(id.error().display()));
  record.id = *id;
  if (auto followed = follow_in_index(index, r, *id, parent); !followed) {
    if (auto back = take_back_with_index(database, index, r, *id); !back) {
      logging::record(logging::Level::Warn, kLog, "変更系: 索引追従の失敗後に作成を戻せなかった",
                      {{"error", back.error()}});
    }
    return unexpected(failed(NodeCreateStage::Index, mut_internal_error("failed to create", followed.error()),
                             followed.error()));
  }
  return NodeCreateOutcome{std::move(record), false};
}

Result<NodeCreateOutcome, NodeCreateFailure> create_own_change(Db& database, si::SearchIndexState* index,
                                                               const NodeCreateRequest& r, NodeCreate record,
                                                               std::optional<std::int64_t> parent,
                                                               UndoHistory& history) {
  // The session opens before the row exists, so the record has no id at this point; the id is
  // filled in below and handed on with the record to finish_single_mutation.
  auto session = begin_single_mutation(database, record);
  if (!session) {
    return unexpected(failed(NodeCreateStage::Journal, session.error(), std::string(session.error().message)));
  }
  auto id = insert_node_row(database, r, parent);
  if (!id) {
    // The insertion failed, so there is nothing to undo and the journal entry is cleared.
    clear_journal_after_failure(database, *session);
    return unexpected(write_failure(id.error().display()));
  }
  record.id = *id;
  // Captures by reference, so it may run only while this function's locals live. It serves both a
  // refused index update and a failed finish.
  Compensation undo = [&]() { return take_back_with_index(database, index, r, *id); };
  if (auto followed = follow_in_index(index, r, *id, parent); !followed) {
    compensate_single_mutation(database, std::move(*session), history, undo);
    return unexpected(failed(NodeCreateStage::Index, mut_internal_error("failed to create", followed.error()),
                             followed.error()));
  }
  if (auto finished = finish_single_mutation(database, std::move(*session), history, record, undo); !finished) {
    return unexpected(failed(NodeCreateStage::Journal, finished.error(), std::string(finished.error().message)));
  }
  return NodeCreateOutcome{std::move(record), true};
}

Result<NodeCreateOutcome, NodeCreateFailure> create_step(Db& database, const NodeCreateRequest& r, NodeCreate record,
                                                         std::optional<std::int64_t> parent, JournalSession& session,
                                                         std::uint32_t seq) {
  // The step is recorded before the row is written; commit_tree_step follows with the same seq
  // once the id is known.
  if (auto put = journal_put_op(database, session, seq, record); !put) {
    return unexpected(journal_failure("journal record failed: " + put.error().display()));
  }
  auto id = insert_node_row(database, r, parent);
  if (!id) return unexpected(write_failure(id.error().display()));
  record.id = *id;
  auto committed = commit_tree_step(database, session, seq, record);
  if (committed) return NodeCreateOutcome{std::move(record), false};
  // take_back is enough, as this path has not touched the index. If it fails too, both reasons are
  // joined and the failure is marked partial.
  if (auto back = take_back(database, r); !back) {
    return unexpected(journal_failure(committed.error() + "; self-compensate failed: " + back.error(), true));
  }
  return unexpected(journal_failure(committed.error()));
}

}  // namespace

Result<NodeCreateOutcome, NodeCreateFailure> create_node(Db& database, si::SearchIndexState* index,
                                                         const NodeCreateRequest& request,
                                                         const Journalling& journalling) {
  const auto tables = node_kind_tables(request.kind);
  // Having a table is not enough: the kind must also be one of the four that can be created here.
  if (!tables || (request.kind != "tag" && request.kind != "organizing_folder" &&
                  request.kind != "collection_folder" && request.kind != "collection")) {
    return unexpected(write_failure("unknown kind: " + request.kind));
  }
  if (name_limited_kind(request.kind)) {
    if (auto limit = validate_node_name_length(request.name); !limit) {
      std::string reason(limit.error().message);
      return unexpected(failed(NodeCreateStage::Refused, std::move(limit.error()), std::move(reason)));
    }
  }
  // The NodeCreate record built below has no place for members, so a journalled creation could not
  // keep them.
  if (!request.members.empty() &&
      (request.kind != "collection" || request.query || journalling.mode != ChangeJournal::None)) {
    return unexpected(write_failure("first members are only for a plain collection that is not journalled"));
  }
  auto parent = find_node_parent(database, tables->parent_table, request.parent_id, request.parent_uuid);
  if (!parent) return unexpected(write_failure(parent.error().display()));
  // An empty result means the parent is gone, which is separate from a failed lookup. The error is
  // built directly, without the log entry that mut_internal_error would write.
  if (!*parent) {
    return unexpected(failed(NodeCreateStage::Gone,
                             MutError{MutErrorKind::Internal, "failed to create", std::nullopt},
                             "the parent no longer exists"));
  }
  // The record names the parent by uuid, while the row is inserted with its id.
  NodeCreate record{request.kind, request.uuid, request.name, (*parent)->uuid, request.query, std::nullopt};
  // A Step must come with a session, and an OwnChange with a history.
  if (journalling.mode == ChangeJournal::Step) {
    return create_step(database, request, std::move(record), (*parent)->id, *journalling.session, journalling.seq);
  }
  // Tested after the step branch, since steps do not need the index.
  if (!index && request.kind == "tag") return unexpected(write_failure("no live index to follow the creation"));
  if (journalling.mode == ChangeJournal::OwnChange) {
    return create_own_change(database, index, request, std::move(record), (*parent)->id, *journalling.history);
  }
  return create_unjournalled(database, index, request, std::move(record), (*parent)->id);
}

}  // namespace orvane::domain::mutation
