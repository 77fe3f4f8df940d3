/*
 * Renames one tree node in the catalogue and, for a tag or library, in the live index. rename_node
 * checks the request and picks one of three paths: a step inside a caller's journal session, a
 * change with its own session and history, or a plain write. All three go through write_new_name,
 * whose update takes effect only while the row still has the old name, so a rename made meanwhile
 * is not overwritten. When a later part fails, the name is taken back under the same condition,
 * from new to old. A step leaves the index alone.
 */
#include "domain_mutation/node_rename.h"

#include <utility>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_name_limit.h"
#include "domain_mutation/node_operations.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/tree_restore.h"
#include "search_index/tag_tree_access.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;
namespace si = search_index;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";

// `partial` is for a failure that could not be taken back, so the new name may still stand in the
// catalogue; rename_step is the one place that sets it.
NodeRenameFailure failed(NodeRenameStage stage, MutError error, std::string reason,
                         bool partial = false) {
  return NodeRenameFailure{stage, std::move(error), std::move(reason), partial, std::nullopt};
}

NodeRenameFailure write_failure(std::string reason) {
  MutError error = mut_internal_error("failed to rename", reason);
  return failed(NodeRenameStage::Write, std::move(error), std::move(reason));
}

NodeRenameFailure gone() {
  return failed(NodeRenameStage::Gone,
                MutError{MutErrorKind::Internal, "failed to rename", std::nullopt},
                "the item no longer exists");
}

NodeRenameFailure clash(std::uint32_t other) {
  NodeRenameFailure failure = failed(NodeRenameStage::Clash,
                                     MutError{MutErrorKind::Conflict, "failed to rename", std::nullopt},
                                     "the name was taken meanwhile");
  // clashing_id is set for this stage alone; failed() leaves it empty.
  failure.clashing_id = other;
  return failure;
}

// Gone covers every update that matched no row: the node removed, its uuid different, or its name
// no longer the expected one.
enum class NameWrite { Written, Gone, Clash };
struct NameWritten {
  NameWrite outcome = NameWrite::Written;
  std::uint32_t clashing_id = 0;
};

// The node other than `id` that already has `name` ignoring case (one Unicode
// case fold, the rule of every tree): among its siblings, or among all
// collections and all libraries, whose names are unique program-wide. Kinds
// without unique names have no clash.
Result<std::optional<std::uint32_t>, DbError> clashing_node(Connection& c, std::string_view kind,
                                                            std::uint32_t id, std::string_view name) {
  auto tables = node_kind_tables(kind);
  if (!tables) return std::optional<std::uint32_t>();
  const bool program_wide = kind == "collection" || kind == "library";
  const std::string table(tables->table);
  const std::string parent(tables->parent_column);
  std::string sql = "SELECT id, " + std::string(tables->name_column) + " FROM " + table + " WHERE id != ?1";
  // IS and not =, because a top-level node's parent is NULL and NULL = NULL is not true in SQL:
  // with = two top-level siblings would never clash.
  if (!program_wide) sql += " AND " + parent + " IS (SELECT " + parent + " FROM " + table + " WHERE id = ?1)";
  sql += std::string(tables->sibling_filter);
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
  // The folding is name_key's, not SQL's, so candidate rows are read and compared here until one
  // matches; a row with a NULL name is passed over.
  const std::string wanted = name_key(name);
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto other, stmt.get_u32(0));
    ORVANE_TRY_ASSIGN(auto other_name, stmt.get_opt_text(1));
    if (other_name && name_key(*other_name) == wanted) return std::optional<std::uint32_t>(other);
  }
  return std::optional<std::uint32_t>();
}

// Writes `target` only while the node still has `expected`, so a rename made
// in between wins, and (with `refuse_clash`) only while no other node has it,
// checked under the same lock as the write. A node that never had a uuid (an
// old tag) matches an empty one; such a node is never journalled.
Result<NameWritten, DbError> write_name(Db& database, std::string_view kind, std::uint32_t id,
                                        const std::string& uuid, const std::string& expected,
                                        const std::string& target, bool refuse_clash = false) {
  auto table = kind_table_and_name_column(kind);
  if (!table) return unexpected(DbError::other("unknown kind: " + std::string(kind)));
  return db::with_core_mut(database, [&](Connection& c) -> Result<NameWritten, DbError> {
    if (refuse_clash) {
      // The node's own id is left out, so a change of case alone, "Rock" to "rock", is no clash.
      ORVANE_TRY_ASSIGN(auto other, clashing_node(c, kind, id, target));
      if (other) return NameWritten{NameWrite::Clash, *other};
    }
    // The old name is part of the WHERE clause: if "A" to "B" is asked and the row now says "C",
    // no row matches and "C" stays.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE " + std::string(table->table) + " SET " +
                                       std::string(table->name_column) +
                                       " = ?3 WHERE id = ?1 AND COALESCE(uuid, '') = ?2 AND " +
                                       std::string(table->name_column) + " = ?4"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY(stmt.bind(2, std::string_view(uuid)));
    ORVANE_TRY(stmt.bind(3, std::string_view(target)));
    ORVANE_TRY(stmt.bind(4, std::string_view(expected)));
    ORVANE_TRY_ASSIGN(auto n, stmt.execute());
    return NameWritten{n > 0 ? NameWrite::Written : NameWrite::Gone, 0};
  });
}

// The renamed name, or why nothing was written.
Result<void, NodeRenameFailure> write_new_name(Db& database, const NodeRenameRequest& r) {
  // Callers see success only after a row was changed; a database error, Gone and Clash each become
  // a failure with its own stage.
  auto written = write_name(database, r.kind, r.id, r.uuid, r.old_name, r.new_name, r.refuse_clash);
  if (!written) return unexpected(write_failure(written.error().display()));
  if (written->outcome == NameWrite::Gone) return unexpected(gone());
  if (written->outcome == NameWrite::Clash) return unexpected(clash(written->clashing_id));
  return {};
}

// rename_node uses this to refuse a missing index before anything is written.
bool followed_by_index(std::string_view kind) { return kind == "tag" || kind == "library"; }

// The live index after the name changed: a tag's name and the paths under
// it, a library's display name. Other nodes are not in the index.
Result<void, std::string> follow_in_index(si::SearchIndexState* index, const NodeRenameRequest& r,
                                          const std::string& name) {
  // The early return comes before `index` is dereferenced: a null index is allowed for the other
  // kinds, and rename_node has refused it for these two.
  if (!followed_by_index(r.kind)) return {};
  if (r.kind == "tag")
    return si::edit_tag_tree(*index, [&](si::TagIndex& tags) { tags.rename_tag(r.id, name); });
  return set_library_name_in_index(*index, r.id, name);
}

MutError index_error(const NodeRenameRequest& r, const std::string& reason) {
  return mut_internal_error(r.kind == "tag" ? "tag rename failed" : "failed to rename", reason);
}

// The catalogue is written first and the index second. If the index fails, that failure is the one
// returned even when taking the name back fails too, which is logged.
Result<NodeRenameOutcome, NodeRenameFailure> rename_unjournalled(Db& database,
                                                                 si::SearchIndexState* index,
                                                                 const NodeRenameRequest& r,
                                                                 NodeRename record) {
  ORVANE_TRY(write_new_name(database, r));
  if (auto followed = follow_in_index(index, r, r.new_name); !followed) {
    // Taken back as a journalled rename's undo takes it back: only while the
    // node still has the new name, the index with it.
    if (auto back = compensate_node_rename(database, index, {r.kind, r.id, r.uuid, r.new_name, r.old_name}); !back) {
      logging::record(logging::Level::Warn, kLog, "変更系: 索引追従の失敗後に改名を戻せなかった",
                      {{"error", back.error()}});
    }
    return unexpected(
        failed(NodeRenameStage::Index, index_error(r, followed.error()), followed.error()));
  }
  return NodeRenameOutcome{std::move(record), false};
}

Result<NodeRenameOutcome, NodeRenameFailure> rename_own_change(Db& database,
                                                               si::SearchIndexState* index,
                                                               const NodeRenameRequest& r,
                                                               NodeRename record,
                                                               UndoHistory& history) {
  // The session is opened before the name is written, so a failure to open it leaves the name as
  // it was.
  auto session = begin_single_mutation(database, record);
  if (!session)
    return unexpected(
        failed(NodeRenameStage::Journal, session.error(), std::string(session.error().message)));
  if (auto written = write_new_name(database, r); !written) {
    // Nothing was renamed, so the journal is cleared and no compensation runs.
    clear_journal_after_failure(database, *session);
    return unexpected(std::move(written).error());
  }
  const JournalledRename journalled{r.kind, r.id, r.uuid, r.new_name, r.old_name};
  // Holds references to this call's locals, so it can run only while this function has not
  // returned.
  Compensation undo = [&]() { return compensate_node_rename(database, index, journalled); };
  if (auto followed = follow_in_index(index, r, r.new_name); !followed) {
    // The name is already in the catalogue here, so the session is handed over together with the
    // undo and not merely cleared.
    compensate_single_mutation(database, std::move(*session), history, undo);
    return unexpected(
        failed(NodeRenameStage::Index, index_error(r, followed.error()), followed.error()));
  }
  // Gets the undo as well, since the name and any index entry have both changed by now.
  if (auto finished = finish_single_mutation(database, std::move(*session), history, record, undo);
      !finished) {
    return unexpected(
        failed(NodeRenameStage::Journal, finished.error(), std::string(finished.error().message)));
  }
  return NodeRenameOutcome{std::move(record), true};
}

Result<NodeRenameOutcome, NodeRenameFailure> rename_step(Db& database, const NodeRenameRequest& r,
                                                         NodeRename record, JournalSession& session,
                                                         std::uint32_t seq) {
  // The journal entry comes before the write and is committed after it; a failed put returns with
  // the name untouched.
  if (auto put = journal_put_op(database, session, seq, record); !put) {
    std::string reason = "journal record failed: " + put.error().display();
    return unexpected(failed(NodeRenameStage::Journal,
                             mut_internal_error(kJournalWriteFailed, put.error()), reason));
  }
  ORVANE_TRY(write_new_name(database, r));
  if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
    MutError error{MutErrorKind::Internal, kJournalWriteFailed, std::nullopt};
    // Old and new are swapped: the row goes back only while it still has the new name. No clash
    // check is asked for, and a Gone outcome counts as taken back, since the node then no longer
    // has the name written here.
    auto back = write_name(database, r.kind, r.id, r.uuid, r.new_name, r.old_name);
    if (!back) {
      return unexpected(
          failed(NodeRenameStage::Journal, std::move(error),
                 committed.error() + "; self-compensate failed: " + back.error().display(), true));
    }
    return unexpected(failed(NodeRenameStage::Journal, std::move(error), committed.error()));
  }
  return NodeRenameOutcome{std::move(record), false};
}

}  // namespace

Result<NodeRenameOutcome, NodeRenameFailure> rename_node(Db& database, si::SearchIndexState* index,
                                                         const NodeRenameRequest& request,
                                                         const Journalling& journalling) {
  // Compared exactly, so "Rock" to "rock" is a real rename. An unchanged name succeeds before the
  // length check, even if it is longer than the limit, with nothing written or journalled.
  if (request.old_name == request.new_name) return NodeRenameOutcome{};
  if (name_limited_kind(request.kind)) {
    if (auto limit = validate_node_name_length(request.new_name); !limit) {
      std::string reason(limit.error().message);
      return unexpected(NodeRenameFailure{NodeRenameStage::Refused, std::move(limit.error()), std::move(reason), false, std::nullopt});
    }
  }
  NodeRename record{request.kind, request.id, request.uuid, request.old_name, request.new_name};
  // Taken before the index check, because a step does not touch the index and may run without one.
  if (journalling.mode == ChangeJournal::Step) {
    return rename_step(database, request, std::move(record), *journalling.session, journalling.seq);
  }
  // Refused before any write, since follow_in_index dereferences the index for these kinds.
  if (!index && followed_by_index(request.kind)) {
    return unexpected(write_failure("no live index to follow the rename"));
  }
  if (journalling.mode == ChangeJournal::OwnChange) {
    return rename_own_change(database, index, request, std::move(record), *journalling.history);
  }
  return rename_unjournalled(database, index, request, std::move(record));
}

// An unknown kind is an error, a missing row an empty result.
Result<std::optional<NodeName>, DbError> read_node_name(Db& db, std::string_view kind, std::uint32_t id) {
  auto tables = node_kind_tables(kind);
  if (!tables) return unexpected(DbError(infra::database::OtherError{"no such node kind: " + std::string(kind)}));
  return db::with_core(db, [&](Connection& c) -> Result<std::optional<NodeName>, DbError> {
    // A NULL uuid reads as "", the form write_name matches, so a node without a uuid can still be
    // renamed from what is read here.
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT COALESCE(uuid, ''), " + std::string(tables->name_column) +
                                         " FROM " + std::string(tables->table) + " WHERE id = ?1"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return std::optional<NodeName>();
    ORVANE_TRY_ASSIGN(auto uuid, st.get_text(0));
    ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
    return std::optional<NodeName>(NodeName{std::move(uuid), std::move(name)});
  });
}

}  // namespace orvane::domain::mutation
