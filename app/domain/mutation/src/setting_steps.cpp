#include <algorithm>

#include "base/clock.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/node_tombstones.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/smart_rule_change.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

StepFailure failure(std::string message, bool partial = false) { return StepFailure{std::move(message), {}, partial}; }

// Commits the step's record; on failure puts the old value back with `undo`.
template <typename Undo>
Result<OpRecord, StepFailure> commit_or_take_back(Db& database, JournalSession& session, std::uint32_t seq,
                                                  OpRecord record, Undo undo) {
  auto committed = commit_tree_step(database, session, seq, record);
  if (committed) return record;
  Result<bool, DbError> back = undo();
  if (!back) return unexpected(failure(committed.error() + "; self-compensate failed: " + back.error().display(), true));
  return unexpected(failure(committed.error()));
}

std::string_view parent_table_of(std::string_view kind) {
  auto tables = node_kind_tables(kind);
  return tables ? tables->parent_table : "list_folders";
}

// The new node's row, last under its parent; its id.
Result<std::uint32_t, DbError> insert_node_row(Db& database, const std::string& kind, const std::string& uuid,
                                               const std::string& name, std::optional<std::int64_t> parent,
                                               const std::optional<std::string>& query) {
  if (kind == "collection_folder") return collections::insert_collection_folder_row(database, uuid, name, parent);
  if (kind == "collection") {
    return query ? collections::insert_smart_collection_row(database, uuid, name, parent, *query)
                 : collections::insert_collection_row(database, uuid, name, parent);
  }
  if (kind != "tag" && kind != "organizing_folder") return unexpected(DbError::other("unknown kind: " + kind));
  const auto tables = node_kind_tables(kind);
  const std::string table(tables->table);
  const std::string parent_column(tables->parent_column);
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("INSERT INTO " + table + " (name, " + parent_column +
                                       ", color, created_at, sort_order, uuid) VALUES (?1, ?2, NULL, ?3, "
                                       "(SELECT COALESCE(MAX(sort_order), -1) + 1 FROM " + table + " WHERE " +
                                       parent_column + " IS ?2), ?4)"));
    ORVANE_TRY(stmt.bind(1, std::string_view(name)));
    ORVANE_TRY(stmt.bind(2, parent));
    ORVANE_TRY(stmt.bind(3, std::max<std::int64_t>(0, now_unix_secs())));
    ORVANE_TRY(stmt.bind(4, std::string_view(uuid)));
    ORVANE_TRY(stmt.execute());
    ORVANE_TRY_ASSIGN(auto last, c.prepare("SELECT last_insert_rowid()"));
    ORVANE_TRY(last.step());
    ORVANE_TRY_ASSIGN(auto id, last.get_u32(0));
    return id;
  });
}

}  // namespace

TreeStep node_create_step(Db& database, std::string kind, std::string uuid, std::string name,
                          std::optional<std::string> parent_uuid, std::optional<std::string> query) {
  return [&database, kind = std::move(kind), uuid = std::move(uuid), name = std::move(name),
          parent_uuid = std::move(parent_uuid),
          query = std::move(query)](JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    std::optional<std::int64_t> parent;
    if (parent_uuid) {
      auto found = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::int64_t>, DbError> {
        ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM " + std::string(parent_table_of(kind)) + " WHERE uuid = ?1"));
        ORVANE_TRY(stmt.bind(1, std::string_view(*parent_uuid)));
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) return std::optional<std::int64_t>();
        ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
        return std::optional<std::int64_t>(id);
      });
      if (!found) return unexpected(failure(found.error().display()));
      if (!*found) return unexpected(failure("the parent no longer exists"));
      parent = *found;
    }
    NodeCreate record{kind, uuid, name, parent_uuid, query, std::nullopt};
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    auto id = insert_node_row(database, kind, uuid, name, parent, query);
    if (!id) return unexpected(failure(id.error().display()));
    record.id = *id;
    auto committed = commit_tree_step(database, session, seq, record);
    if (committed) return OpRecord{std::move(record)};
    auto removed = delete_created_node(database, kind, uuid, query);
    if (!removed) return unexpected(failure(committed.error() + "; self-compensate failed: " + removed.error(), true));
    if (!*removed) {
      return unexpected(failure(committed.error() + "; self-compensate failed: the created item could not be removed", true));
    }
    return unexpected(failure(committed.error()));
  };
}

TreeStep library_set_step(Db& database, std::optional<LibrarySetSnap> before, std::optional<LibrarySetSnap> after,
                          std::vector<OrderChange> orders) {
  return [&database, record = OpRecord{LibrarySet{std::move(before), std::move(after), std::move(orders)}}](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    auto written = restore_library_set(database, record, false);
    if (!written) return unexpected(failure(written.error()));
    if (!*written) return unexpected(failure("the library set changed meanwhile, or the name is taken"));
    auto committed = commit_tree_step(database, session, seq, record);
    if (committed) return record;
    auto back = restore_library_set(database, record, true);
    if (!back) return unexpected(failure(committed.error() + "; self-compensate failed: " + back.error(), true));
    return unexpected(failure(committed.error()));
  };
}

TreeStep smart_query_step(Db& database, std::string uuid, std::string new_query) {
  return [&database, uuid = std::move(uuid), new_query = std::move(new_query)](
             JournalSession& session, std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    using Row = std::optional<std::pair<std::int64_t, std::optional<std::string>>>;  // id, query when smart
    auto found = db::with_core(database, [&](Connection& c) -> Result<Row, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, CASE WHEN kind = 'smart' THEN query END FROM lists WHERE uuid = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return Row();
      ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto query, stmt.get_opt_text(1));
      return Row(std::pair{id, std::move(query)});
    });
    if (!found) return unexpected(failure(found.error().display()));
    if (!*found) return unexpected(failure("the smart collection no longer exists"));
    if (!(*found)->second) return unexpected(failure("the collection is not a smart collection"));
    const std::string old_query = *(*found)->second;
    if (old_query == new_query) return OpRecord{TagChanges{}};
    if (auto valid = collections::validate_smart_query_json(new_query); !valid) {
      return unexpected(failure(valid.error().display()));
    }
    auto changed = change_smart_rule(database, {uuid, old_query, new_query}, Journalling::step(session, seq));
    if (!changed) return unexpected(failure(changed.error().reason, changed.error().partial));
    return OpRecord{std::move(**changed)};
  };
}

TreeStep watch_flag_step(Db& database, std::string uuid, bool enabled) {
  return [&database, uuid = std::move(uuid), enabled](JournalSession& session,
                                                      std::uint32_t seq) -> Result<OpRecord, StepFailure> {
    using Row = std::optional<bool>;
    auto found = db::with_core(database, [&](Connection& c) -> Result<Row, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT watch_enabled FROM libraries WHERE uuid = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return Row();
      ORVANE_TRY_ASSIGN(bool on, stmt.get_bool(0));
      return Row(on);
    });
    if (!found) return unexpected(failure(found.error().display()));
    if (!*found) return unexpected(failure("the library no longer exists"));
    if (**found == enabled) return OpRecord{TagChanges{}};
    WatchSet record{uuid, **found, enabled};
    if (auto put = journal_put_op(database, session, seq, record); !put) {
      return unexpected(failure("journal record failed: " + put.error().display()));
    }
    auto written = restore_watch_enabled(database, uuid, **found, enabled);
    if (!written) return unexpected(failure(written.error().display()));
    if (!*written) return unexpected(failure("the library no longer exists"));
    return commit_or_take_back(database, session, seq, record,
                               [&] { return restore_watch_enabled(database, uuid, enabled, **found); });
  };
}

}  // namespace orvane::domain::mutation
