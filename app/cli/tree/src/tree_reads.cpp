// The tree verbs' reads of the core database.
#include "cli_tree/tree_reads.h"

#include <fmt/format.h>

#include "base/result.h"
#include "domain_collections/member_order.h"
#include "domain_mutation/node_kinds.h"

namespace orvane::cli::tree {
namespace {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// An unknown kind becomes an error here, before any SQL is built. The statements below take table
// and column names from the returned tables, never from the kind string itself.
Result<domain::mutation::NodeKindTables, CmdError> tables_of(std::string_view kind) {
  auto tables = domain::mutation::node_kind_tables(kind);
  if (!tables) return unexpected(tree_read_error("unknown node kind " + std::string(kind)));
  return *tables;
}

}  // namespace

// Lists the direct children in display order: sort_order first, the name column for ties. No
// parent means the top level; a parent id that no row refers to gives an empty list, not an error.
Result<std::vector<SiblingRow>, CmdError> list_children(Db& database, std::string_view kind,
                                                        std::optional<std::uint32_t> parent) {
  auto tables = tables_of(kind);
  ORVANE_TRY(tables);
  // Table and column names cannot be bound as parameters, so they are formatted into the text,
  // while the parent id stays a bound value. The top level needs IS NULL because "= NULL" matches
  // no row in SQL. sibling_filter follows the condition without a space, so a non-empty one has to
  // bring its own separator.
  const std::string sql = fmt::format(
      "SELECT COALESCE(uuid, ''), id, {} FROM {} WHERE {} {}{} ORDER BY sort_order, {}", tables->name_column, tables->table,
      tables->parent_column, parent ? "= ?1" : "IS NULL", tables->sibling_filter, tables->name_column);
  auto rows = db::with_core(database, [&](Connection& c) -> Result<std::vector<SiblingRow>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    // ?1 is in the text only when a parent was given, so the bind depends on the same test as the
    // format call.
    if (parent) ORVANE_TRY(stmt.bind(1, std::int64_t{*parent}));
    std::vector<SiblingRow> out;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      SiblingRow row;
      // The getters go by column position and must follow the SELECT list: 0 uuid, 1 id, 2 name.
      // COALESCE turns a NULL uuid into an empty string.
      ORVANE_TRY_ASSIGN(row.uuid, stmt.get_text(0));
      ORVANE_TRY_ASSIGN(row.id, stmt.get_u32(1));
      ORVANE_TRY_ASSIGN(row.name, stmt.get_text(2));
      out.push_back(std::move(row));
    }
    return out;
  });
  if (!rows) return unexpected(tree_change_error(rows.error()));
  return std::move(*rows);
}

// An empty result covers a missing row, a NULL parent and a stored value outside 32 bits, so a
// caller cannot tell a node at the top level from one that does not exist.
Result<std::optional<std::uint32_t>, CmdError> parent_id_of(Db& database, std::string_view kind, std::uint32_t id) {
  auto tables = tables_of(kind);
  ORVANE_TRY(tables);
  const std::string sql = fmt::format("SELECT {} FROM {} WHERE id = ?1", tables->parent_column, tables->table);
  auto parent = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>{};
    ORVANE_TRY_ASSIGN(auto value, stmt.get_opt_i64(0));
    // The range is tested before the cast, which would otherwise wrap: 4294967296 would become
    // parent 0.
    if (!value || *value < 0 || *value > 4294967295LL) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value));
  });
  if (!parent) return unexpected(tree_change_error(parent.error()));
  return *parent;
}

// kind is the child's kind, and parent_id is looked up in that kind's parent_table. No row gives
// an empty optional; a row without a uuid gives an empty string, so callers have two cases to tell
// apart.
Result<std::optional<std::string>, CmdError> parent_uuid_of(Db& database, std::string_view kind, std::uint32_t parent_id) {
  auto tables = tables_of(kind);
  ORVANE_TRY(tables);
  const std::string sql = fmt::format("SELECT COALESCE(uuid, '') FROM {} WHERE id = ?1", tables->parent_table);
  auto uuid = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    ORVANE_TRY(stmt.bind(1, std::int64_t{parent_id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto text, stmt.get_text(0));
    return std::optional<std::string>(std::move(text));
  });
  if (!uuid) return unexpected(tree_change_error(uuid.error()));
  return *uuid;
}

Result<std::optional<std::string>, CmdError> tag_name_by_uuid(Db& database, std::string_view uuid) {
  auto name = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT name FROM tags WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto text, stmt.get_text(0));
    return std::optional<std::string>(std::move(text));
  });
  if (!name) return unexpected(tree_change_error(name.error()));
  return *name;
}

// Adds up the children in every child table of the tree, since one parent may hold rows of several
// tables: 3 in one and 5 in another give 8. Without a uuid the top level is counted; a uuid that
// matches no row gives 0, not an error.
Result<std::uint32_t, CmdError> count_children_to_sort(Db& database, std::string_view tree,
                                                       const std::optional<std::string>& parent_uuid) {
  auto tables = domain::mutation::tree_tables(tree);
  if (!tables) return unexpected(tree_read_error("unknown tree " + std::string(tree)));
  auto count = db::with_core(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    std::optional<std::int64_t> parent;
    if (parent_uuid) {
      // Child rows refer to their parent by numeric id, so the uuid is first turned into an id on
      // the same connection.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format("SELECT id FROM {} WHERE uuid = ?1", tables->parent_table)));
      ORVANE_TRY(stmt.bind(1, *parent_uuid));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) return 0u;
      ORVANE_TRY_ASSIGN(parent, stmt.get_i64(0));
    }
    std::uint32_t total = 0;
    for (const auto& child : tables->children) {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE {} {}{}", child.table,
                                                     child.parent_column, parent ? "= ?1" : "IS NULL",
                                                     child.sibling_filter)));
      if (parent) ORVANE_TRY(stmt.bind(1, *parent));
      // COUNT(*) without GROUP BY yields exactly one row, even over no matches, so only a failure
      // of the step matters and not its value.
      ORVANE_TRY(stmt.step());
      ORVANE_TRY_ASSIGN(auto n, stmt.get_u32(0));
      total += n;
    }
    return total;
  });
  if (!count) return unexpected(tree_change_error(count.error()));
  return *count;
}

Result<std::optional<std::uint32_t>, CmdError> node_id_by_uuid(Db& database, std::string_view kind, std::string_view uuid) {
  // library_set does not go through tables_of; its table name is fixed here. Other kinds must be
  // known there or the call fails.
  std::string_view table = "library_sets";
  if (kind != "library_set") {
    auto tables = tables_of(kind);
    ORVANE_TRY(tables);
    table = tables->table;
  }
  const std::string sql = fmt::format("SELECT id FROM {} WHERE uuid = ?1", table);
  auto id = db::with_core(database, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>{};
    ORVANE_TRY_ASSIGN(auto value, stmt.get_u32(0));
    return std::optional<std::uint32_t>(value);
  });
  if (!id) return unexpected(tree_change_error(id.error()));
  return *id;
}

Result<std::vector<domain::collections::MemberKey>, CmdError> collection_member_keys(Db& database, std::uint32_t list_id) {
  auto rows = db::with_core(database, [&](Connection& c) { return domain::collections::read_member_order(c, list_id); });
  if (!rows) return unexpected(tree_change_error(rows.error()));
  return std::move(*rows);
}

}  // namespace orvane::cli::tree
