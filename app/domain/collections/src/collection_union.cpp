/*
 * Collects the files of all collections and smart collections below a folder into one set of index
 * rows, and notes for each row which collections hold it. The walk of the folder tree fixes an
 * order, and a collection's position in that order is how origins refer to it. Plain members are
 * read from list_items and turned into rows under an index lease; smart rules are evaluated one by
 * one afterwards and merged in. The list of collections in the result follows the same order, so
 * positions index it directly.
 */
#include "domain_collections/collection_union.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "base/logging.h"
#include "base/result.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::collection_union";
// Each id takes one bound parameter and SQLite limits how many a statement may have, so longer id
// lists are read in several statements.
constexpr std::size_t kIdsPerStatement = 5000;
// Ends the recursion when folders form a cycle, which UNION ALL would follow forever. Lists more
// than this many levels below the starting folder are not found.
constexpr int kMaxFolderDepth = 64;

struct UnionEntry {
  std::string uuid;
  std::string name;
  std::uint32_t id = 0;
  bool is_smart = false;
  bool relative_days = false;
};

std::uint32_t saturating_inc(std::uint32_t v) {
  return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1;
}

// Every live collection and smart collection below the folder, subfolders'
// contents before a folder's own lists, siblings by sort order then name.
Result<std::vector<UnionEntry>, DbError> walk_folder(Connection& c, std::string_view folder_uuid) {
  // The sort key is built as text. At each level a subfolder adds '0' and a list adds '1', which
  // puts subfolders first. Ten-digit padding makes sort order 2 come before 10 in a text
  // comparison, and char(1) ends each name so that "Kick" sorts before "Kick 2". An unknown uuid
  // gives no rows, not an error.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(R"sql(
WITH RECURSIVE tree(id, depth, path) AS (
  SELECT id, 0, '' FROM list_folders WHERE uuid = ?1
  UNION ALL
  SELECT f.id, tree.depth + 1,
         tree.path || '0' || printf('%010d', f.sort_order) || char(1) || f.name || char(1)
  FROM list_folders f JOIN tree ON f.parent_folder_id = tree.id
  WHERE tree.depth < ?2)
SELECT l.id, l.uuid, l.name, l.kind, l.query
FROM lists l JOIN tree ON l.parent_folder_id = tree.id
WHERE l.kind IN ('collection', 'smart') AND l.archived_at IS NULL
ORDER BY tree.path || '1' || printf('%010d', l.sort_order) || char(1) || l.name, l.id)sql"));
  ORVANE_TRY(stmt.bind(1, folder_uuid));
  ORVANE_TRY(stmt.bind(2, std::int64_t{kMaxFolderDepth}));
  std::vector<UnionEntry> entries;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    UnionEntry e;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    e.id = static_cast<std::uint32_t>(id);
    ORVANE_TRY_ASSIGN(e.uuid, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(e.name, stmt.get_text(2));
    ORVANE_TRY_ASSIGN(auto kind, stmt.get_text(3));
    ORVANE_TRY_ASSIGN(auto query, stmt.get_opt_text(4));
    e.is_smart = kind == "smart";
    // A text search of the stored rule, not a parse: the word anywhere in it counts. It later
    // marks the whole union as volatile.
    e.relative_days = e.is_smart && query && query->find("relativeDays") != std::string::npos;
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

// Lists without members have no entry in the result. Ids should be distinct, since one that recurs
// in a later batch would have its members appended twice. With 12000 ids there are three reads, of
// 5000, 5000 and 2000, each through its own with_core call.
Result<ListItems, std::string> load_list_items_by_ids(infra::database::Db& database,
                                                      const std::vector<std::uint32_t>& list_ids) {
  ListItems items;
  for (std::size_t start = 0; start < list_ids.size(); start += kIdsPerStatement) {
    const std::size_t end = std::min(list_ids.size(), start + kIdsPerStatement);
    std::string placeholders;
    for (std::size_t i = start; i < end; ++i) placeholders += i == start ? "?" : ",?";
    auto read = db::with_core(database, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare(fmt::format(
          "SELECT list_id, library_id, file_id FROM list_items WHERE list_id IN ({}) "
          "ORDER BY list_id, position, added_at, file_id", placeholders)));
      for (std::size_t i = start; i < end; ++i) {
        ORVANE_TRY(stmt.bind(static_cast<int>(i - start + 1), std::int64_t{list_ids[i]}));
      }
      for (;;) {
        ORVANE_TRY_ASSIGN(bool more, stmt.step());
        if (!more) break;
        ORVANE_TRY_ASSIGN(auto list, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(auto library, stmt.get_i64(1));
        ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(2));
        items[static_cast<std::uint32_t>(list)].emplace_back(static_cast<std::uint32_t>(library), file);
      }
      return {};
    });
    if (!read) return unexpected(read.error().display());
  }
  return items;
}

Result<UnionResult, std::string> collection_union_members(UnionDeps& deps,
                                                          std::string_view folder_uuid) {
  auto walked = db::with_core(deps.db, [&](Connection& c) { return walk_folder(c, folder_uuid); });
  if (!walked) return unexpected(walked.error().display());
  std::vector<UnionEntry> entries;
  std::set<std::uint32_t> seen;
  std::size_t dropped = 0;
  for (UnionEntry& e : *walked) {
    // In a cycle the same list is reached at several depths. The first occurrence stays, so each
    // collection has exactly one position.
    if (!seen.insert(e.id).second) {
      ++dropped;
      continue;
    }
    entries.push_back(std::move(e));
  }
  if (dropped > 0) {
    logging::record(logging::Level::Warn, kLog,
                    "統合: 走査で重複したコレクションを除外 (ツリーに循環がある可能性)",
                    {{"dropped", std::to_string(dropped)}});
  }
  UnionResult result;
  if (entries.empty()) return result;

  std::vector<std::uint32_t> plain_ids;
  for (const UnionEntry& e : entries) {
    if (!e.is_smart) plain_ids.push_back(e.id);
  }
  auto items = load_list_items_by_ids(deps.db, plain_ids);
  if (!items) return unexpected(std::move(items).error());

  // Keys in walk order, each with the positions of the collections holding it.
  std::vector<search::FileKey> keys;
  // Runs parallel to `keys`: entry k is the walk position of the collection that supplied key k.
  std::vector<std::uint32_t> key_position;
  std::map<std::pair<std::uint32_t, std::int64_t>, std::vector<std::uint32_t>> positions_of;
  for (std::uint32_t p = 0; p < entries.size(); ++p) {
    if (entries[p].is_smart) continue;
    auto it = items->find(entries[p].id);
    if (it == items->end()) continue;
    for (const auto& [library, file] : it->second) {
      keys.push_back({library, std::int64_t{file}});
      key_position.push_back(p);
      positions_of[{library, std::int64_t{file}}].push_back(p);
    }
  }
  if (!keys.empty()) {
    // The lease lives only in this block, so it is no longer held when the smart rules are
    // evaluated below.
    auto lease = deps.index.read_lease();
    if (!lease) return unexpected(std::move(lease).error());
    auto rows = deps.index.rows_for_keys(**lease, keys);
    if (!rows) return unexpected(std::move(rows).error());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // A member without a row in the index is left out of the union.
      if (!(*rows)[k]) continue;
      const std::uint32_t row = *(*rows)[k];
      if (result.origins.count(row)) continue;  // the key's first occurrence decides
      result.rows.add(row);
      const auto& held_by = positions_of[{keys[k].library_id, keys[k].file_id}];
      UnionOrigin origin;
      origin.first = key_position[k];
      // A file held at positions 0, 2 and 3 gets first 0, count 3 and others 2 and 3.
      origin.count = static_cast<std::uint32_t>(std::max<std::size_t>(1, held_by.size()));
      for (std::uint32_t p : held_by) {
        if (p != origin.first) origin.others.push_back(p);
      }
      result.origins.emplace(row, std::move(origin));
    }
  }

  std::vector<bool> resolved(entries.size(), false);
  for (std::uint32_t p = 0; p < entries.size(); ++p) {
    if (!entries[p].is_smart) {
      resolved[p] = true;
      continue;
    }
    auto outcome = evaluate_smart_members(deps, entries[p].uuid);
    // A failed evaluation ends the whole union with its error, while a broken rule is only counted
    // and the rest goes on.
    if (!outcome) return unexpected(std::move(outcome).error());
    switch (outcome->kind) {
      case SmartOutcomeKind::RefsBroken:
      case SmartOutcomeKind::Broken:
        result.broken_smart = saturating_inc(result.broken_smart);
        break;
      // The smart collection disappeared after the walk. It stays unresolved in the result but
      // does not count as broken.
      case SmartOutcomeKind::NotFound:
        break;
      case SmartOutcomeKind::Rows:
        for (std::uint32_t row : outcome->rows) {
          auto it = result.origins.find(row);
          if (it == result.origins.end()) {
            result.origins.emplace(row, UnionOrigin{{}, p, 1});
            continue;
          }
          UnionOrigin& o = it->second;
          o.count = saturating_inc(o.count);
          // Plain collections were entered before any smart one, so a smart collection earlier in
          // the walk can arrive later. With first 3 and p 1, first becomes 1 and 3 joins the
          // others, which are therefore not always in walk order.
          if (p < o.first) {
            o.others.push_back(o.first);
            o.first = p;
          } else {
            o.others.push_back(p);
          }
        }
        result.rows |= outcome->rows;
        resolved[p] = true;
        break;
    }
  }
  // Broken and vanished entries are listed too, marked unresolved; leaving them out would shift
  // the positions that the origins use.
  for (std::uint32_t p = 0; p < entries.size(); ++p) {
    const UnionEntry& e = entries[p];
    result.collections.push_back({e.name, e.id, e.is_smart, resolved[p]});
    result.volatile_ = result.volatile_ || e.relative_days;
  }
  return result;
}

}  // namespace orvane::domain::collections
