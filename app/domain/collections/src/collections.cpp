/*
 * Inserts, names, orders and moves the nodes of the collection tree. Folders live in list_folders,
 * collections and smart collections in lists, and the node kind picks the table and filter for the
 * shared queries. Functions that take the Db open and commit their own transaction, while those
 * that take a Connection are steps inside the caller's. Names are compared by their folded key: a
 * collection's against all collections and smart collections, a folder's against its siblings. The
 * last function sorts the separate tree of organizing folders and libraries.
 */
#include "domain_collections/collections.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>

#include "base/clock.h"
#include "base/result.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "domain_search/smart_rule_bounds.h"
#include "domain_tags/tree_rows.h"
#include "search_index/text.h"
#include "tree_move.h"

namespace orvane::domain::collections {

using infra::database::RejectReason;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

// Both parts are pasted into the SQL text, so they must stay literals from order_of. The condition
// begins with AND and needs a WHERE clause before it.
struct Order {
  std::string_view table;
  std::string_view condition;  // the list order leaves pins and system lists out
};

Order order_of(NodeKind kind) {
  if (kind == NodeKind::Folder) return {"list_folders", ""};
  return {"lists", " AND kind NOT IN ('pin', 'system')"};
}

// An id outside the 32-bit range gives 0, which cannot be mistaken for a row numbered by SQLite,
// as those start at 1.
std::uint32_t row_id_u32(std::int64_t id) {
  return id >= 0 && id <= std::numeric_limits<std::uint32_t>::max()
             ? static_cast<std::uint32_t>(id)
             : 0;
}

// One past the highest position, not the number of siblings: positions 0, 1 and 5 give 6, and an
// empty parent gives 0. It has to run in the same transaction as the insert that uses it, or two
// inserts could get the same place.
Result<std::int64_t, DbError> next_position(Connection& c, NodeKind kind, ParentFolder parent) {
  Order order = order_of(kind);
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format(
      "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM {} WHERE parent_folder_id IS ?1{}",
      order.table, order.condition)));
  ORVANE_TRY(stmt.bind(1, parent));
  ORVANE_TRY(stmt.step());
  ORVANE_TRY_ASSIGN(auto next, stmt.get_i64(0));
  return next;
}

using Members = std::vector<std::pair<std::uint32_t, std::int64_t>>;

Result<void, DbError> insert_first_members(Connection& c, std::int64_t list_id, const Members& members,
                                           std::int64_t now) {
  std::set<std::pair<std::uint32_t, std::int64_t>> seen;
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (!seen.insert(members[k]).second) continue;  // a repeat still uses up its position
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached(
        "INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
    ORVANE_TRY(st.bind(1, list_id));
    ORVANE_TRY(st.bind(2, static_cast<std::int64_t>(members[k].first)));
    ORVANE_TRY(st.bind(3, members[k].second));
    // Positions step by 1024: the members A, A, B give A 1024 and B 3072, since the repeat has
    // used up 2048.
    ORVANE_TRY(st.bind(4, static_cast<std::int64_t>(1024 * (k + 1))));
    ORVANE_TRY(st.bind(5, now));
    ORVANE_TRY(st.execute());
  }
  return {};
}

// One transaction that checks the name and inserts a list row of `kind`
// (with a plain collection's first members).
Result<std::uint32_t, DbError> insert_list(Db& db, std::string_view kind, std::string_view uuid,
                                           std::string_view name, ParentFolder parent,
                                           std::optional<std::string_view> query, const Members& members = {}) {
  // Read once, so the list's creation and update times and its members' added times are equal.
  const std::int64_t now = now_unix_secs();
  return db::with_core_mut(db, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    // Checked in the same transaction as the insert, so a name taken by another writer cannot slip
    // in between the two. An error returns before the commit.
    ORVANE_TRY(collection_name_taken(c, name, std::nullopt));
    ORVANE_TRY_ASSIGN(auto position, next_position(c, NodeKind::Collection, parent));
    ORVANE_TRY_ASSIGN(auto insert, c.prepare(
        "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, query, "
        "created_at, updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?7)"));
    ORVANE_TRY(insert.bind(1, uuid));
    ORVANE_TRY(insert.bind(2, kind));
    ORVANE_TRY(insert.bind(3, name));
    ORVANE_TRY(insert.bind(4, parent));
    ORVANE_TRY(insert.bind(5, position));
    if (query) {
      ORVANE_TRY(insert.bind(6, *query));
    } else {
      ORVANE_TRY(insert.bind_null(6));
    }
    ORVANE_TRY(insert.bind(7, now));
    ORVANE_TRY(insert.execute());
    // Must be read before the members go in, because their inserts change the last row id.
    std::int64_t id = c.last_insert_rowid();
    ORVANE_TRY(insert_first_members(c, id, members, now));
    ORVANE_TRY(tx.commit());
    return row_id_u32(id);
  });
}

// Names sort by their folded, composed form in natural order; ties by id.
Result<void, DbError> sort_by_name(Connection& c, std::string_view select, std::string_view table,
                                   ParentFolder parent) {
  // The caller's query must return the id and then the name, with the parent as its only
  // parameter.
  struct Row {
    std::int64_t id;
    std::string key;
  };
  std::vector<Row> rows;
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(select));
  ORVANE_TRY(stmt.bind(1, parent));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    Row row;
    ORVANE_TRY_ASSIGN(row.id, stmt.get_i64(0));
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(1));
    // Folded once per row here instead of on each comparison during the sort.
    row.key = to_nfc(to_lower(name));
    rows.push_back(std::move(row));
  }
  // Natural order puts "Kick 2" before "Kick 10". Comparing ids on equal keys makes the order
  // complete, so sorting again changes nothing.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    auto order = search_index::natural_cmp(a.key, b.key);
    return order != 0 ? order < 0 : a.id < b.id;
  });
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const Row& row : rows) ids.push_back(row.id);
  // Only now is anything written: the whole sibling list is passed on in its new order.
  return tree::write_positions(c, table, ids);
}

}  // namespace

// Checks only the outer shape of the rule. The size is tested first, so that an oversized text is
// never parsed.
Result<void, DbError> validate_smart_query_json(std::string_view text) {
  if (auto too_large = search::smart_rule_too_large(text)) return unexpected(DbError::other(*too_large));
  nlohmann::json doc;
  // The JSON library throws on malformed text; this turns it into an ordinary error result, so
  // callers need no exception handling.
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return unexpected(DbError::other(fmt::format("smart query JSON が不正です: {}", e.what())));
  }
  if (!doc.is_object()) {
    return unexpected(DbError::other("smart query JSON はオブジェクトである必要があります"));
  }
  auto version = doc.find("version");
  // The type is tested before the value is read, since get on a string would throw. A version of
  // "1" or 1.0 is refused, as neither is an integer in the JSON library.
  if (version == doc.end() || !version->is_number_integer() ||
      (version->get<std::int64_t>() != 1 && version->get<std::int64_t>() != 2)) {
    return unexpected(DbError::other("smart query の version が未対応です (version=1/2 のみ)"));
  }
  auto query = doc.find("query");
  // The query only has to be a string; its content is not examined here.
  if (query == doc.end() || !query->is_string()) {
    return unexpected(DbError::other("smart query に query (文字列) がありません"));
  }
  return {};
}

// The name is stored as given: unlike insert_list, this does not look at existing names. The new
// folder goes behind its siblings.
Result<std::uint32_t, DbError> insert_collection_folder_row(Db& db, std::string_view uuid,
                                                           std::string_view name,
                                                           ParentFolder parent) {
  const std::int64_t now = now_unix_secs();
  return db::with_core_mut(db, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto position, next_position(c, NodeKind::Folder, parent));
    ORVANE_TRY_ASSIGN(auto insert, c.prepare(
        "INSERT INTO list_folders (uuid, name, parent_folder_id, color, sort_order, created_at) "
        "VALUES (?1, ?2, ?3, NULL, ?4, ?5)"));
    ORVANE_TRY(insert.bind(1, uuid));
    ORVANE_TRY(insert.bind(2, name));
    ORVANE_TRY(insert.bind(3, parent));
    ORVANE_TRY(insert.bind(4, position));
    ORVANE_TRY(insert.bind(5, now));
    ORVANE_TRY(insert.execute());
    std::int64_t id = c.last_insert_rowid();
    ORVANE_TRY(tx.commit());
    return row_id_u32(id);
  });
}

// A plain collection has no rule, so its query column stays NULL.
Result<std::uint32_t, DbError> insert_collection_row(Db& db, std::string_view uuid, std::string_view name,
                                                    ParentFolder parent, const Members& members) {
  return insert_list(db, "collection", uuid, name, parent, std::nullopt, members);
}

Result<std::uint32_t, DbError> insert_smart_collection_row(Db& db, std::string_view uuid,
                                                          std::string_view name,
                                                          ParentFolder parent,
                                                          std::string_view query_json) {
  // Validated before the transaction opens, so a malformed rule never reaches the database.
  ORVANE_TRY(validate_smart_query_json(query_json));
  return insert_list(db, "smart", uuid, name, parent, query_json);
}

// Returns folded keys, not display names, so a lookup must go through name_key as well. Archived
// lists are not filtered out, and their names count as taken.
Result<std::set<std::string>, DbError> collection_name_keys(Connection& core) {
  ORVANE_TRY_ASSIGN(auto stmt, core.prepare("SELECT name FROM lists WHERE kind IN ('collection', 'smart')"));
  std::set<std::string> keys;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto name, stmt.get_text(0));
    keys.insert(name_key(name));
  }
  return keys;
}

// Success means the name is free; a taken one gives the NameTaken rejection. The names are folded
// and compared in code, so the scan may read all of them. `except` is for renaming: a list does
// not clash with its own row.
Result<void, DbError> collection_name_taken(Connection& core, std::string_view name,
                                            std::optional<std::int64_t> except) {
  ORVANE_TRY_ASSIGN(auto stmt, core.prepare(
      "SELECT id, name FROM lists WHERE kind IN ('collection', 'smart')"));
  const std::string wanted = name_key(name);
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    if (except && id == *except) continue;
    ORVANE_TRY_ASSIGN(auto other, stmt.get_text(1));
    if (name_key(other) == wanted) {
      return unexpected(DbError::rejected(
          RejectReason::NameTaken, fmt::format("同名のコレクションが既にあります: {}", name)));
    }
  }
  return {};
}

// The kind picks the table, so a folder and a collection of the same name do not clash. Names of
// the rows in `exclude` do not count, which lets a node being moved or deleted be ignored. The
// result stays free only while the caller's transaction lasts.
Result<std::string, DbError> unique_collection_folder_name(Connection& core, NodeKind kind,
                                                           ParentFolder parent,
                                                           const std::vector<std::int64_t>& exclude,
                                                           std::string_view wanted) {
  ORVANE_TRY_ASSIGN(auto taken,
                tree::taken_child_names(core, order_of(kind).table, "name", parent, exclude));
  return infra::database::unique_name(taken, wanted);
}

// Writes the positions anew from the current order, with the name deciding between equal ones.
// Pins and system lists are left out and keep their numbers.
Result<void, DbError> renumber_collection_siblings(Connection& core, NodeKind kind,
                                                   ParentFolder parent) {
  Order order = order_of(kind);
  ORVANE_TRY_ASSIGN(auto ids, tree::read_ids(core, fmt::format(
      "SELECT id FROM {} WHERE parent_folder_id IS ?1{} ORDER BY sort_order, name", order.table,
      order.condition), parent));
  return tree::write_positions(core, order.table, ids);
}

// An error from the move returns before the commit, so no half-made move is kept.
Result<std::optional<std::string>, DbError> move_collection_tree_node(Db& db, NodeKind kind,
                                                                     std::int64_t id,
                                                                     ParentFolder new_parent,
                                                                     std::uint32_t new_index) {
  Order order = order_of(kind);
  const TreeMove move{order.table, "name", order.condition, kind == NodeKind::Folder,
                      "list folder ancestry too deep (cycle?)"};
  return db::with_core_mut(db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto new_name, move_tree_node(c, move, id, new_parent, new_index));
    ORVANE_TRY(tx.commit());
    return new_name;
  });
}

// Appends the children of `source` to `target` in their present order: with first_sort_order 3,
// two children get 3 and 4. The caller must pass a number past the target's own children, and
// `renamed` is added to, not cleared.
Result<void, DbError> reparent_collection_children(Connection& core, NodeKind kind,
                                                   std::int64_t source, ParentFolder target,
                                                   std::int64_t first_sort_order,
                                                   std::vector<FolderRename>& renamed) {
  Order order = order_of(kind);
  struct Child {
    std::int64_t id;
    std::string name;
  };
  std::vector<Child> children;
  {
    // All children are read before the first update, because the updates change the very column
    // this query selects by. The list filter is deliberately absent from the query: pins and
    // system lists move too, so no row keeps pointing at the source.
    ORVANE_TRY_ASSIGN(auto stmt, core.prepare(fmt::format(
        "SELECT id, name FROM {} WHERE parent_folder_id = ?1 ORDER BY sort_order, id", order.table)));
    ORVANE_TRY(stmt.bind(1, source));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool more, stmt.step());
      if (!more) break;
      Child child;
      ORVANE_TRY_ASSIGN(child.id, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(child.name, stmt.get_text(1));
      children.push_back(std::move(child));
    }
  }
  ORVANE_TRY_ASSIGN(auto update, core.prepare(fmt::format(
      "UPDATE {} SET parent_folder_id = ?2, name = ?3, sort_order = ?4 WHERE id = ?1", order.table)));
  // The names taken in the target, read once and grown by each folder moved
  // in: a folder may hold thousands. The folder being deleted is still a
  // child of the target and no sibling.
  std::set<std::string> taken;
  // Only folders need names distinct among siblings. Collection names are already checked across
  // the whole tree, so moving one cannot create a clash.
  if (kind == NodeKind::Folder) {
    ORVANE_TRY_ASSIGN(taken, tree::taken_child_names(core, order.table, "name", target, {source}));
  }
  std::int64_t position = first_sort_order;
  for (const Child& child : children) {
    std::string name = child.name;
    if (kind == NodeKind::Folder) {
      name = infra::database::unique_name(taken, child.name);
      // The name just given counts as taken for the next child; otherwise two children could end
      // up with the same name.
      taken.insert(name_key(name));
    }
    update.reset();
    ORVANE_TRY(update.bind(1, child.id));
    ORVANE_TRY(update.bind(2, target));
    ORVANE_TRY(update.bind(3, std::string_view(name)));
    ORVANE_TRY(update.bind(4, position++));
    ORVANE_TRY(update.execute());
    // The name is moved away only after the update has run, because the statement was bound to a
    // view of it.
    if (name != child.name) renamed.emplace_back(child.id, std::move(name));
  }
  return {};
}

// Libraries sort by their display name. Folders and libraries have separate positions, so sorting
// one kind leaves the order of the other as it was.
Result<void, DbError> sort_organizing_siblings_by_name(Connection& core, OrganizingKind kind,
                                                       ParentFolder parent) {
  const bool folder = kind == OrganizingKind::Folder;
  std::string_view table = folder ? "organizing_folders" : "libraries";
  return sort_by_name(core, fmt::format("SELECT id, {} FROM {} WHERE parent_folder_id IS ?1",
                                        folder ? "name" : "display_name", table),
                      table, parent);
}

}  // namespace orvane::domain::collections
