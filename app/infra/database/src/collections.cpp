// Collection tree and organizing-folder readers, edits and operation-index rows.
#include "database/collections.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "base/result.h"
#include "base/unicode.h"

namespace orvane::infra::database {

namespace {

// Reads the collection, organizing and tag trees, creates lists and folders, and flattens the
// trees into entries for the operation index. Readers go through read_all, which runs a query and
// maps each row. For the index, ChildRows groups rows by parent and sorts the siblings, and the
// collect functions walk it to emit pairs such as "tag#<uuid>" and "tag:<id>".
// create_list_or_folder is the one write here: it picks a free name and the next sort position in
// the same transaction as the insert. Functions that return a string error pass on the DbError's
// display text.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(v); }

// A clock set before 1970 gives 0 instead of a negative time.
std::int64_t clock_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  return secs < 0 ? 0 : secs;
}

// map sees the statement while it stands on the current row and must not step it. The first row
// that fails discards those already read; an empty table gives an empty vector.
template <typename Row, typename Map>
Result<std::vector<Row>, DbError> read_all(Connection& c, std::string_view sql, Map map) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  std::vector<Row> rows;
  rows.reserve(4);
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto row, map(stmt));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Expects the columns in the order id, name, parent, color, sort order. A NULL parent leaves
// parent_id unset, which marks a root.
SqlResult<TagTreeRow> map_tree_row(const Statement& s) {
  TagTreeRow row;
  ORVANE_TRY_ASSIGN(auto id, s.get_i64(0));
  row.id = low32(id);
  ORVANE_TRY_ASSIGN(row.name, s.get_text(1));
  ORVANE_TRY_ASSIGN(auto parent, s.get_opt_i64(2));
  if (parent) row.parent_id = low32(*parent);
  ORVANE_TRY_ASSIGN(row.color, s.get_opt_text(3));
  ORVANE_TRY_ASSIGN(auto sort, s.get_i64(4));
  // Going through the low 32 bits keeps small negative positions: -1 becomes 0xFFFFFFFF and then
  // -1 again.
  row.sort_order = static_cast<std::int32_t>(low32(sort));
  return row;
}

}  // namespace

Result<std::vector<CollectionFolderRow>, DbError> load_collection_folders(Db& db) {
  return db::with_core(db, [](Connection& c) {
    // The COALESCE on uuid matters: get_text refuses NULL, so one folder without a uuid would
    // otherwise fail the whole read.
    return read_all<CollectionFolderRow>(
        c,
        "SELECT id, COALESCE(uuid, ''), name, parent_folder_id, color, sort_order FROM "
        "list_folders ORDER BY sort_order, name",
        [](const Statement& s) -> SqlResult<CollectionFolderRow> {
          CollectionFolderRow row;
          ORVANE_TRY_ASSIGN(auto id, s.get_i64(0));
          row.id = low32(id);
          ORVANE_TRY_ASSIGN(row.uuid, s.get_text(1));
          ORVANE_TRY_ASSIGN(row.name, s.get_text(2));
          ORVANE_TRY_ASSIGN(auto parent, s.get_opt_i64(3));
          if (parent) row.parent_folder_id = low32(*parent);
          ORVANE_TRY_ASSIGN(row.color, s.get_opt_text(4));
          ORVANE_TRY_ASSIGN(auto sort, s.get_i64(5));
          row.sort_order = low32(sort);
          return row;
        });
  });
}

Result<std::vector<TagTreeRow>, DbError> load_organizing_folders(Db& db) {
  return db::with_core(db, [](Connection& c) {
    return read_all<TagTreeRow>(
        c,
        "SELECT id, name, parent_folder_id, color, sort_order FROM organizing_folders ORDER BY "
        "sort_order, name",
        map_tree_row);
  });
}

// Removes every trailing " (n)", so "Rain (2) (3)" becomes "Rain". "Take(2)" stays whole for want
// of a space, and "(2)" because nothing comes before the bracket.
std::string_view strip_number_suffix(std::string_view name) {
  std::string_view stem = name;
  for (;;) {
    if (stem.empty() || stem.back() != ')') break;
    std::size_t i = stem.size() - 1;
    std::size_t digits_end = i;
    while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9') --i;
    // At least one digit and an opening bracket are required, so "Rain ()" and "Rain 2)" are kept.
    if (i == digits_end || i == 0 || stem[i - 1] != '(') break;
    std::size_t open = i - 1;
    if (open == 0 || stem[open - 1] != ' ') break;
    // Takes away all the spaces before the bracket, not just one, so that the next round sees the
    // character ahead of them.
    std::size_t cut = open;
    while (cut > 0 && stem[cut - 1] == ' ') --cut;
    stem = stem.substr(0, cut);
  }
  return stem;
}

// A free name is returned untouched, number and all. If "Rain (2)" is taken, counting restarts
// from the stem: "Rain (1)" is tried first, then "Rain (2)", until a key is free. Comparison is by
// name_key, so both sides must use it.
std::string unique_name(const std::set<std::string>& taken_keys, std::string_view requested) {
  if (!taken_keys.count(name_key(requested))) return std::string(requested);
  std::string_view stem = strip_number_suffix(requested);
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = fmt::format("{} ({})", stem, n);
    if (!taken_keys.count(name_key(candidate))) return candidate;
  }
}

// IS matches a NULL parent, which "=" never does, so root folders are counted too. With no
// siblings MAX is NULL, COALESCE gives -1 and the result is 0.
Result<std::int64_t, SqliteError> next_folder_sort_order(Connection& conn,
                                                         std::optional<std::uint32_t> parent) {
  ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(
      "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM list_folders WHERE parent_folder_id IS ?1"));
  ORVANE_TRY(stmt.bind(1, parent));
  ORVANE_TRY(stmt.step());
  return stmt.get_i64(0);
}

// Returns the name actually stored, which may differ from the one requested.
Result<std::string, std::string> create_list_or_folder(Db& db, bool is_list, std::string_view uuid,
                                                       std::string_view requested_name,
                                                       std::optional<std::uint32_t> parent) {
  std::int64_t now = clock_secs();
  auto created = db::with_core_mut(db, [&](Connection& c) -> Result<std::string, DbError> {
    // Names, sort position and insert share this transaction; any early return below destroys tx,
    // which rolls it back.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    std::set<std::string> taken;
    {
      // A list's name must be free among all collections and smart lists, wherever they sit; a
      // folder's only among its siblings.
      ORVANE_TRY_ASSIGN(auto names, c.prepare(is_list
          ? "SELECT name FROM lists WHERE kind IN ('collection','smart')"
          : "SELECT name FROM list_folders WHERE parent_folder_id IS ?1"));
      // Only the folder query has a parameter; binding one to the list query would fail as out of
      // range.
      if (!is_list) ORVANE_TRY(names.bind(1, parent));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, names.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto name, names.get_text(0));
        taken.insert(name_key(name));
      }
    }
    std::string name = unique_name(taken, requested_name);
    std::int64_t sort_order = 0;
    if (is_list) {
      // Pins and system lists are left out, so their positions do not push a new list further
      // down.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
          "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE parent_folder_id IS ?1 AND "
          "kind NOT IN ('pin', 'system')"));
      ORVANE_TRY(stmt.bind(1, parent));
      ORVANE_TRY(stmt.step());
      ORVANE_TRY_ASSIGN(sort_order, stmt.get_i64(0));
    } else {
      ORVANE_TRY_ASSIGN(sort_order, next_folder_sort_order(c, parent));
    }
    // Both inserts number their parameters alike although their columns are ordered differently,
    // so one set of binds serves both. For a list ?5 fills created_at and updated_at.
    ORVANE_TRY_ASSIGN(auto insert, c.prepare(is_list
        ? "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, created_at, "
          "updated_at) VALUES (?1, 'collection', ?2, NULL, ?3, ?4, ?5, ?5)"
        : "INSERT INTO list_folders (uuid, name, parent_folder_id, color, sort_order, created_at) "
          "VALUES (?1, ?2, ?3, NULL, ?4, ?5)"));
    ORVANE_TRY(insert.bind(1, uuid));
    ORVANE_TRY(insert.bind(2, std::string_view(name)));
    ORVANE_TRY(insert.bind(3, parent));
    ORVANE_TRY(insert.bind(4, sort_order));
    ORVANE_TRY(insert.bind(5, now));
    ORVANE_TRY(insert.execute());
    ORVANE_TRY(tx.commit());
    return name;
  });
  if (!created) return unexpected(created.error().display());
  return std::move(*created);
}

// An unknown uuid, an archived list or one of another kind gives an empty optional, not an error.
Result<std::optional<std::uint32_t>, std::string> list_id_by_uuid(Db& db, std::string_view uuid) {
  auto found = db::with_core(db, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(
        "SELECT id FROM lists WHERE uuid = ?1 AND kind IN ('collection','smart') AND archived_at IS NULL"));
    ORVANE_TRY(stmt.bind(1, uuid));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::uint32_t>{};
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    // An id that does not fit 32 bits counts as not found; cutting it down could name a different
    // list.
    if (id < 0 || id > 0xFFFFFFFFLL) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(id));
  });
  if (!found) return unexpected(found.error().display());
  return *found;
}

// ---- operation index rows ------------------------------------------------------

ChildRows::ChildRows(const std::vector<TreeNodeRow>& rows) {
  // Stores pointers into rows, so that vector must outlive this object and must not be resized. A
  // row whose parent is absent is filed under the absent id and is never reached from the roots.
  for (const auto& r : rows) (r.parent_id ? by_parent_[*r.parent_id] : roots_).push_back(&r);
  // The id settles equal positions and names. std::sort does not keep the input order of ties, so
  // without it the result could vary.
  auto sibling_order = [](const TreeNodeRow* a, const TreeNodeRow* b) {
    if (a->sort_order != b->sort_order) return a->sort_order < b->sort_order;
    if (a->name != b->name) return a->name < b->name;  // byte order
    return a->id < b->id;
  };
  std::sort(roots_.begin(), roots_.end(), sibling_order);
  for (auto& [parent, kids] : by_parent_) std::sort(kids.begin(), kids.end(), sibling_order);
}

const std::vector<const TreeNodeRow*>& ChildRows::under(std::optional<std::uint32_t> parent) const {
  // Gives childless nodes a lasting empty vector to return by reference.
  static const std::vector<const TreeNodeRow*> kNone;
  if (!parent) return roots_;
  auto it = by_parent_.find(*parent);
  return it == by_parent_.end() ? kNone : it->second;
}

ChildRows child_rows(const std::vector<TreeNodeRow>& rows) { return ChildRows(rows); }

namespace {

// Columns 0 id, then the caller's order of uuid/name, parent, sort order.
Result<std::vector<TreeNodeRow>, DbError> read_tree_rows(Connection& c, std::string_view sql,
                                                         int uuid_col, int name_col,
                                                         int parent_col, int sort_col) {
  // uuid and name must not be NULL here: one such row fails the whole read.
  return read_all<TreeNodeRow>(c, sql, [&](const Statement& s) -> SqlResult<TreeNodeRow> {
    TreeNodeRow row;
    ORVANE_TRY_ASSIGN(auto id, s.get_i64(0));
    row.id = low32(id);
    ORVANE_TRY_ASSIGN(row.uuid, s.get_text(uuid_col));
    ORVANE_TRY_ASSIGN(row.name, s.get_text(name_col));
    ORVANE_TRY_ASSIGN(auto parent, s.get_opt_i64(parent_col));
    if (parent) row.parent_id = low32(*parent);
    ORVANE_TRY_ASSIGN(row.sort_order, s.get_i64(sort_col));
    return row;
  });
}

// Leaves out the starting tag and lists each child right before its own children: with children A
// (holding A1) and B, the result is A, A1, B.
void collect_tag_descendants(const ChildRows& rows, std::uint32_t id,
                             std::vector<std::pair<std::string, std::string>>& out) {
  // An explicit stack keeps the depth-first order without recursion limits.
  std::vector<const TreeNodeRow*> stack;
  auto push_children = [&](std::uint32_t parent) {
    const auto& kids = rows.under(parent);
    // Pushed in reverse because the stack gives back the last one first; the first sibling is then
    // visited first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  };
  push_children(id);
  while (!stack.empty()) {
    const TreeNodeRow* row = stack.back();
    stack.pop_back();
    out.emplace_back("tag#" + row->uuid, "tag:" + std::to_string(row->id));
    push_children(row->id);
  }
}

// At each level a folder comes first, followed at once by all that it holds, and the level's own
// lists come after its folders.
void collect_collection_entries(const ChildRows& folders, std::size_t folder_count, const ChildRows& lists,
                                std::optional<std::uint32_t> parent,
                                std::vector<OpIndexEntry>& out, std::size_t depth) {
  // The bound cannot cut a real tree: with 3 folders nested in each other, the innermost one's
  // contents are read at depth 3.
  if (depth > folder_count) return;  // parent links that loop are never reached anyway
  for (const auto* f : folders.under(parent)) {
    out.push_back({"lfolder#" + f->uuid, "folder:" + std::to_string(f->id), {}});
    collect_collection_entries(folders, folder_count, lists, f->id, out, depth + 1);
  }
  for (const auto* l : lists.under(parent)) {
    out.push_back({"list#" + l->uuid, "list:" + std::to_string(l->id), {}});
  }
}

}  // namespace

// Only root tags become entries of their own; everything below a root goes into its descendants.
Result<std::vector<OpIndexEntry>, std::string> load_tag_rows(Db& db) {
  auto rows = db::with_core(db, [](Connection& c) {
    return read_tree_rows(c, "SELECT id, uuid, name, parent_id, sort_order FROM tags", 1, 2, 3, 4);
  });
  if (!rows) return unexpected(rows.error().display());
  std::vector<OpIndexEntry> out;
  const ChildRows tree = child_rows(*rows);
  for (const auto* root : tree.under(std::nullopt)) {
    OpIndexEntry entry{"tag#" + root->uuid, "tag:" + std::to_string(root->id), {}};
    collect_tag_descendants(tree, root->id, entry.descendants);
    out.push_back(std::move(entry));
  }
  return out;
}

Result<std::vector<OpIndexEntry>, std::string> load_collection_tree_rows(Db& db) {
  using Rows = std::pair<std::vector<TreeNodeRow>, std::vector<TreeNodeRow>>;
  auto rows = db::with_core(db, [](Connection& c) -> Result<Rows, DbError> {
    ORVANE_TRY_ASSIGN(auto folders, read_tree_rows(c, "SELECT id, uuid, name, parent_folder_id, sort_order FROM list_folders", 1, 2, 3, 4));
    ORVANE_TRY_ASSIGN(auto lists, read_tree_rows(c,
        "SELECT id, uuid, name, parent_folder_id, sort_order FROM lists WHERE kind IN "
        "('collection', 'smart') AND archived_at IS NULL", 1, 2, 3, 4));
    return Rows{std::move(folders), std::move(lists)};
  });
  if (!rows) return unexpected(rows.error().display());
  std::vector<OpIndexEntry> out;
  // The child rows point into rows, which lives until this function returns. Counting starts at
  // depth 0 for the top level.
  collect_collection_entries(child_rows(rows->first), rows->first.size(), child_rows(rows->second), std::nullopt, out, 0);
  return out;
}

Result<std::vector<OpIndexEntry>, std::string> load_organizing_tree_rows(
    Db& db, const OpIndexFolderEntries& folder_entries) {
  using Rows = std::pair<std::vector<TreeNodeRow>, std::vector<TreeNodeRow>>;
  auto rows = db::with_core(db, [](Connection& c) -> Result<Rows, DbError> {
    // This query selects uuid last, hence the column numbers 4, 1, 2, 3 where the other trees use
    // 1, 2, 3, 4.
    ORVANE_TRY_ASSIGN(auto folders, read_tree_rows(c, "SELECT id, name, parent_folder_id, sort_order, uuid FROM organizing_folders", 4, 1, 2, 3));
    ORVANE_TRY_ASSIGN(auto libraries, read_tree_rows(c, "SELECT id, uuid, display_name, parent_folder_id, sort_order FROM libraries", 1, 2, 3, 4));
    return Rows{std::move(folders), std::move(libraries)};
  });
  if (!rows) return unexpected(rows.error().display());
  std::vector<OpIndexEntry> out;
  // The callback receives db itself and runs after the with_core call has ended. It alone decides
  // the order and shape of the entries.
  folder_entries(db, std::nullopt, rows->first, rows->second, out);
  return out;
}

}  // namespace orvane::infra::database
