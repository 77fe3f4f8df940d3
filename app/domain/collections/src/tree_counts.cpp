/*
 * Counts the distinct indexed files under collections, smart collections and folders, either for
 * the whole tree or for chosen nodes. Both entry points pin the index, load the lists, turn plain
 * items into index rows, evaluate the smart lists and fold the row sets upwards through the
 * folders. The finished folder unions go into the cache whole; rows of libraries being deleted are
 * taken off afterwards, for the returned counts alone. Working on row sets and not on numbers is
 * what keeps a file held by several lists from being counted more than once.
 */
#include "domain_collections/tree_counts.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "base/logging.h"
#include "base/result.h"
#include "database/collections.h"
#include "domain_search/pinned_index.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::collection_union";
constexpr std::string_view kTimingLog = "orvane::collection_union";

// One list as the counting needs it. An empty `parent` means the list lies in no folder, and
// `relative_days` marks a smart list whose members can change with the date alone.
struct ListRow {
  std::uint32_t id = 0;
  std::string uuid;
  bool is_smart = false;
  std::optional<std::uint32_t> parent;
  bool relative_days = false;
};

// `read_lists` takes the columns by position, so their order here must match its indices 0 to 4.
// The text ends inside the WHERE clause, which lets callers append `AND ...` or `ORDER BY ...`.
constexpr std::string_view kListColumns =
    "SELECT id, uuid, kind, parent_folder_id, query FROM lists "
    "WHERE kind NOT IN ('system', 'pin') AND archived_at IS NULL";

Result<void, DbError> read_lists(infra::database::Statement& stmt, std::vector<ListRow>& out) {
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) break;
    ListRow row;
    ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
    row.id = static_cast<std::uint32_t>(id);
    ORVANE_TRY_ASSIGN(row.uuid, stmt.get_text(1));
    ORVANE_TRY_ASSIGN(auto kind, stmt.get_text(2));
    row.is_smart = kind == "smart";
    ORVANE_TRY_ASSIGN(auto parent, stmt.get_opt_i64(3));
    if (parent) row.parent = static_cast<std::uint32_t>(*parent);
    ORVANE_TRY_ASSIGN(auto query, stmt.get_opt_text(4));
    // A plain text search, not a parse of the query. A chance match elsewhere in the text would
    // merely keep the folder's union out of the cache.
    row.relative_days = row.is_smart && query && query->find("relativeDays") != std::string::npos;
    out.push_back(std::move(row));
  }
  return {};
}

// Collections and smart collections by sort order then name; archived lists
// are left out here as in the union, so counts and members agree.
Result<std::vector<ListRow>, DbError> load_lists(Connection& c) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(std::string(kListColumns) + " ORDER BY sort_order, name"));
  std::vector<ListRow> out;
  ORVANE_TRY(read_lists(stmt, out));
  return out;
}

// The same lists, only those whose `column` holds one of these ids.
Result<std::vector<ListRow>, DbError> load_lists_where(Connection& c, std::string_view column,
                                                       const std::vector<std::uint32_t>& ids) {
  constexpr std::size_t kIdsPerStatement = 5000;
  std::vector<ListRow> out;
  // Splits the ids so that no statement carries too many parameters: 12000 ids make statements of
  // 5000, 5000 and 2000. With no ids the loop does not run and the result is empty, which also
  // avoids an empty `IN ()`.
  for (std::size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
    const std::size_t end = std::min(ids.size(), start + kIdsPerStatement);
    std::string sql = std::string(kListColumns) + " AND " + std::string(column) + " IN (";
    for (std::size_t i = start; i < end; ++i) sql += i == start ? "?" : ",?";
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql + ")"));
    for (std::size_t i = start; i < end; ++i) {
      // Parameter numbers start at 1 again in each statement: in the second batch `i` = 5000 and
      // `start` = 5000 give 1.
      ORVANE_TRY(stmt.bind(static_cast<int>(i - start + 1), std::int64_t{ids[i]}));
    }
    ORVANE_TRY(read_lists(stmt, out));
  }
  return out;
}

// The union of one folder and all folders below it. `rows` is a set, so shared files merge, while
// `included` and `errors` are sums over lists. `volatile_` passes from a folder to those above it.
struct Fold {
  RowSet rows;
  std::uint32_t included = 0;
  std::uint32_t errors = 0;
  bool volatile_ = false;
};

// Uses the steady clock, so a change of the system time does not distort the measured spans.
long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// Each plain collection's items as index rows, every distinct file looked up
// once; items the index does not hold count nowhere.
Result<std::map<std::uint32_t, RowSet>, std::string> plain_collection_rows(
    UnionDeps& deps, const std::vector<std::uint32_t>& plain_ids, const ListItems& items,
    const std::set<search::FileKey>& distinct) {
  std::map<search::FileKey, std::uint32_t> row_of;
  // With no files to look up, no lease is taken and each collection simply ends up with an empty
  // set.
  if (!distinct.empty()) {
    std::vector<search::FileKey> keys(distinct.begin(), distinct.end());
    auto lease = deps.index.read_lease();
    if (!lease) return unexpected(std::move(lease).error());
    auto rows = deps.index.rows_for_keys(**lease, keys);
    if (!rows) return unexpected(std::move(rows).error());
    // `rows` runs parallel to `keys`, so entry k answers key k; an empty entry means the index has
    // no row for that file.
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if ((*rows)[k]) row_of.emplace(keys[k], *(*rows)[k]);
    }
  }
  std::map<std::uint32_t, RowSet> plain_rows;
  for (std::uint32_t id : plain_ids) {
    // Creates the entry before looking for items, so an empty collection is still present with a
    // count of 0.
    RowSet& set = plain_rows[id];
    auto it = items.find(id);
    if (it == items.end()) continue;
    for (const auto& [library, file] : it->second) {
      auto row = row_of.find({library, std::int64_t{file}});
      if (row != row_of.end()) set.add(row->second);
    }
  }
  return plain_rows;
}

// Each smart collection's members; one that fails to evaluate is left out.
std::map<std::uint32_t, SmartOutcome> evaluate_smart_lists(UnionDeps& deps, const std::vector<ListRow>& lists) {
  std::map<std::uint32_t, SmartOutcome> smart;
  for (const ListRow& l : lists) {
    if (!l.is_smart) continue;
    auto outcome = evaluate_smart_members(deps, l.uuid);
    if (!outcome) {
      logging::record(logging::Level::Warn, kLog, "build_tree_counts: smart 評価に失敗 (skip)",
                      {{"list_id", std::to_string(l.id)}, {"error", outcome.error()}});
      continue;
    }
    // Such a list stays out of the result without a warning. Broken outcomes are kept, because the
    // folds and the counts report them as errors.
    if (outcome->kind == SmartOutcomeKind::NotFound) continue;
    smart.emplace(l.id, std::move(*outcome));
  }
  return smart;
}

// Folds every folder the roots reach bottom-up, each visited once; folders
// no root reaches (a damaged database) are logged and left out.
std::map<std::uint32_t, Fold> fold_folders(const std::vector<infra::database::CollectionFolderRow>& folders,
                                           const std::vector<std::uint32_t>& roots,
                                           const std::vector<ListRow>& lists,
                                           const std::map<std::uint32_t, SmartOutcome>& smart,
                                           std::map<std::uint32_t, RowSet>& plain_rows) {
  std::map<std::optional<std::uint32_t>, std::vector<std::uint32_t>> children;
  for (const auto& f : folders) children[f.parent_folder_id].push_back(f.id);
  std::map<std::uint32_t, std::vector<const ListRow*>> lists_of;
  for (const ListRow& l : lists) {
    if (l.parent) lists_of[*l.parent].push_back(&l);
  }
  std::map<std::uint32_t, Fold> folds;
  std::set<std::uint32_t> visited;
  // The flag tells the two visits to a folder apart. On the first it is pushed back as expanded
  // with its children on top; on the second the children are done and it can be folded. Root 1
  // with children 2 and 3 folds as 2, 3, 1.
  std::vector<std::pair<std::uint32_t, bool>> stack;
  // Pushed in reverse so that the first root is popped first; the children below follow the same
  // pattern.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.emplace_back(*it, false);
  while (!stack.empty()) {
    auto [folder, expanded] = stack.back();
    stack.pop_back();
    if (!expanded) {
      // A folder already seen is skipped, which ends the walk even if the parent links form a
      // loop.
      if (!visited.insert(folder).second) continue;
      stack.emplace_back(folder, true);
      const auto& kids = children[folder];
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.emplace_back(*it, false);
      continue;
    }
    Fold fold;
    for (const ListRow* l : lists_of[folder]) {
      if (l->is_smart) {
        // Set before the outcome is looked up, so a list with a relative-day rule keeps its folder
        // out of the cache even when evaluation failed.
        fold.volatile_ = fold.volatile_ || l->relative_days;
        auto it = smart.find(l->id);
        // A list that failed to evaluate or was not found counts neither as included nor as an
        // error.
        if (it == smart.end()) continue;
        if (it->second.kind == SmartOutcomeKind::Rows) {
          fold.rows |= it->second.rows;
          ++fold.included;
        } else {
          ++fold.errors;
        }
        continue;
      }
      fold.rows |= plain_rows[l->id];
      ++fold.included;
    }
    // Merges the finished child unions. If two children each hold rows {1, 2} from one list, the
    // parent has 2 rows but `included` 2 as well, since lists are added up and rows are not.
    for (std::uint32_t child : children[folder]) {
      auto it = folds.find(child);
      if (it == folds.end()) continue;
      fold.rows |= it->second.rows;
      fold.included += it->second.included;
      fold.errors += it->second.errors;
      fold.volatile_ = fold.volatile_ || it->second.volatile_;
    }
    folds[folder] = std::move(fold);
  }
  // Cannot go below zero: the walk meets only ids taken from `folders`, each entered in `visited`
  // once.
  const std::size_t unreached = folders.size() - visited.size();
  if (unreached > 0) {
    logging::record(logging::Level::Warn, kLog,
                    "build_tree_counts: 根から到達できないフォルダをスキップ (破損 DB)",
                    {{"unreached", std::to_string(unreached)}});
  }
  return folds;
}

// The folds as the folder union cache keeps them; one under a relative-day
// rule changes by itself and is never kept.
void cache_folds(search::UnionCache& cache, const std::map<std::uint32_t, Fold>& folds, std::uint64_t generation,
                 std::uint64_t epoch) {
  for (const auto& [folder, fold] : folds) {
    if (fold.volatile_) continue;
    auto entry = std::make_shared<search::UnionEntry>();
    // Stores the full union, including rows of libraries being deleted. The entry is filed under
    // the index generation and epoch it was computed for.
    entry->rows = fold.rows;
    entry->contributed_count = fold.included;
    entry->skipped_smart_count = fold.errors;
    cache.insert(folder, generation, epoch, std::move(entry));
  }
}

// Rows of libraries on their way out count nowhere.
Result<RowSet, std::string> rows_of_libraries(UnionDeps& deps, const std::vector<std::uint32_t>& libraries) {
  // Stays empty when no library is leaving, and subtracting it then changes nothing.
  RowSet leaving;
  if (!libraries.empty()) {
    auto lease = deps.index.read_lease();
    if (!lease) return unexpected(std::move(lease).error());
    for (std::uint32_t library : libraries) {
      auto rows = deps.index.library_rows(**lease, library);
      if (!rows) return unexpected(std::move(rows).error());
      leaving |= *rows;
    }
  }
  return leaving;
}

// The folders asked for that a root reaches (as the whole tree's counts
// reach them), and every folder below them: the subtrees whose unions those
// folders stand for.
struct Subtrees {
  // `below` holds each folder of the chosen subtrees once, `roots` the topmost of them, and
  // `asked` the requested ids that were reached. A requested folder inside another requested one
  // is in `asked` but not in `roots`.
  std::vector<infra::database::CollectionFolderRow> below;
  std::vector<std::uint32_t> roots, asked;
};

Subtrees subtrees_of(const std::vector<infra::database::CollectionFolderRow>& folders,
                     const std::vector<std::uint32_t>& folder_ids) {
  std::map<std::uint32_t, std::optional<std::uint32_t>> parent_of;
  std::map<std::uint32_t, std::vector<std::uint32_t>> children;
  for (const auto& f : folders) {
    parent_of.emplace(f.id, f.parent_folder_id);
    if (f.parent_folder_id) children[*f.parent_folder_id].push_back(f.id);
  }
  // Follows the parent links up to a folder without a parent. An unknown id, a parent that does
  // not exist or a loop gives false: 5 under 2 under nothing is reached, while 7 under 8 under 7
  // is not.
  auto reached = [&](std::uint32_t id) {
    std::set<std::uint32_t> seen;
    for (std::optional<std::uint32_t> at = id; at;) {
      auto it = parent_of.find(*at);
      if (it == parent_of.end() || !seen.insert(*at).second) return false;
      at = it->second;
    }
    return true;
  };
  Subtrees out;
  std::set<std::uint32_t> inside;
  for (std::uint32_t id : folder_ids) {
    if (!reached(id)) continue;
    out.asked.push_back(id);
    std::vector<std::uint32_t> stack{id};
    while (!stack.empty()) {
      const std::uint32_t at = stack.back();
      stack.pop_back();
      // `inside` is shared by all requested ids, so a subtree already collected for an earlier one
      // is not walked again.
      if (!inside.insert(at).second) continue;
      for (std::uint32_t child : children[at]) stack.push_back(child);
    }
  }
  for (const auto& f : folders) {
    if (!inside.contains(f.id)) continue;
    // A folder starts a fold when its parent lies outside the chosen set. Asking for 2 and for 5
    // below it gives the single root 2, and the walk from there folds 5 on the way.
    if (!f.parent_folder_id || !inside.contains(*f.parent_folder_id)) out.roots.push_back(f.id);
    out.below.push_back(f);
  }
  return out;
}

}  // namespace

// Counts only the nodes named, yet reads whole subtrees for the folders, since a folder's union
// needs everything below it. Folders no root reaches, and smart lists that are missing or fail to
// evaluate, get no entry in the result, so absence differs from a count of 0. A failing database
// or index read ends the call with an error.
Result<TreeCounts, std::string> build_node_counts(UnionDeps& given, search::UnionCache& cache,
                                                  const std::vector<std::uint32_t>& collection_ids,
                                                  const std::vector<std::uint32_t>& smart_ids,
                                                  const std::vector<std::uint32_t>& folder_ids,
                                                  const std::vector<std::uint32_t>& libraries_being_deleted,
                                                  std::uint64_t epoch) {
  const auto started = std::chrono::steady_clock::now();
  auto pinned = search::PinnedIndex::pin(given.index);
  if (!pinned) return unexpected(std::move(pinned).error());
  // The copy swaps in the pinned index, so the look-ups and smart evaluations below all see the
  // generation recorded in `counts`. `pinned` has to outlive `deps`, which refers to it.
  UnionDeps deps{given.db, **pinned, given.catalogue, given.now_ms};
  TreeCounts counts;
  counts.generation = deps.index.generation();
  counts.epoch = epoch;

  // Without requested folders this stays empty and the folder table is not read; the list query
  // and the folds then have nothing to do.
  Subtrees subtrees;
  if (!folder_ids.empty()) {
    auto folders = infra::database::load_collection_folders(deps.db);
    if (!folders) return unexpected(folders.error().display());
    subtrees = subtrees_of(*folders, folder_ids);
  }
  const auto& [below, roots, asked] = subtrees;
  std::vector<std::uint32_t> inside_ids;
  for (const auto& f : below) inside_ids.push_back(f.id);
  auto lists = db::with_core(deps.db, [&](Connection& c) { return load_lists_where(c, "parent_folder_id", inside_ids); });
  if (!lists) return unexpected(lists.error().display());
  // The smart collections asked for by id, each evaluated once though it is
  // also in a subtree read: the folds take the subtrees' lists alone.
  auto named = db::with_core(deps.db, [&](Connection& c) { return load_lists_where(c, "id", smart_ids); });
  if (!named) return unexpected(named.error().display());
  std::vector<ListRow> evaluated = *lists;
  std::set<std::uint32_t> in_subtrees;
  for (const ListRow& l : *lists) in_subtrees.insert(l.id);
  for (ListRow& l : *named) {
    // Adds only smart lists not already loaded with a subtree; an id in `smart_ids` that belongs
    // to a plain collection is passed over.
    if (l.is_smart && !in_subtrees.contains(l.id)) evaluated.push_back(std::move(l));
  }

  std::vector<std::uint32_t> plain_ids = collection_ids;
  for (const ListRow& l : *lists) {
    if (!l.is_smart) plain_ids.push_back(l.id);
  }
  // A collection can be asked for by id and also lie in a requested subtree. `unique` drops only
  // neighbouring repeats, hence the sort before it.
  std::sort(plain_ids.begin(), plain_ids.end());
  plain_ids.erase(std::unique(plain_ids.begin(), plain_ids.end()), plain_ids.end());
  auto items = load_list_items_by_ids(deps.db, plain_ids);
  if (!items) return unexpected(std::move(items).error());
  std::set<search::FileKey> distinct;
  for (const auto& [list, pairs] : *items) {
    for (const auto& [library, file] : pairs) distinct.insert({library, std::int64_t{file}});
  }
  auto resolved = plain_collection_rows(deps, plain_ids, *items, distinct);
  if (!resolved) return unexpected(std::move(resolved).error());
  std::map<std::uint32_t, RowSet> plain_rows = std::move(*resolved);
  const std::map<std::uint32_t, SmartOutcome> smart = evaluate_smart_lists(deps, evaluated);
  std::size_t smart_lists = 0;
  for (const ListRow& l : evaluated) smart_lists += l.is_smart ? 1 : 0;
  counts.lists_read = plain_ids.size() + smart_lists;
  const std::map<std::uint32_t, Fold> folds = fold_folders(below, roots, *lists, smart, plain_rows);
  // Folders below the requested ones are cached too, as each fold is already the complete union of
  // its own subtree.
  cache_folds(cache, folds, counts.generation, epoch);

  auto leaving = rows_of_libraries(deps, libraries_being_deleted);
  if (!leaving) return unexpected(std::move(leaving).error());
  for (std::uint32_t id : asked) {
    auto it = folds.find(id);
    if (it == folds.end()) continue;
    counts.folders.push_back({id, (it->second.rows - *leaving).cardinality(), it->second.included, it->second.errors});
  }
  // Each requested id has an entry in `plain_rows`, because `plain_ids` began as a copy of this
  // list; a collection without indexed files gives 0.
  for (auto id : collection_ids) counts.collections.push_back({id, (plain_rows[id] - *leaving).cardinality()});
  for (auto id : smart_ids) {
    auto it = smart.find(id);
    if (it == smart.end()) continue;
    const SmartOutcome& o = it->second;
    // A broken smart list is reported with count 0 and a flag telling which kind of break it is,
    // so that 0 is not mistaken for an empty result.
    counts.smart.push_back({id, o.kind == SmartOutcomeKind::Rows ? (o.rows - *leaving).cardinality() : 0,
                            o.kind == SmartOutcomeKind::Broken, o.kind == SmartOutcomeKind::RefsBroken});
  }
  logging::record(logging::Level::Debug, kTimingLog, "build_node_counts",
                  {{"total_ms", std::to_string(ms_since(started))},
                   {"lists_read", std::to_string(counts.lists_read)},
                   {"folder_count", std::to_string(below.size())},
                   {"collection_count", std::to_string(collection_ids.size())},
                   {"smart_count", std::to_string(smart_ids.size())}});
  return counts;
}

// Does the same work for all unarchived collections and all folders, and also measures each phase
// for the debug log. The results follow the order in which lists and folders were loaded.
Result<TreeCounts, std::string> build_tree_counts(UnionDeps& given, search::UnionCache& cache,
                                                  const std::vector<std::uint32_t>& libraries_being_deleted,
                                                  std::uint64_t epoch) {
  const auto started = std::chrono::steady_clock::now();
  // One lease for the whole pass: every count comes from one index generation.
  auto pinned = search::PinnedIndex::pin(given.index);
  if (!pinned) return unexpected(std::move(pinned).error());
  UnionDeps deps{given.db, **pinned, given.catalogue, given.now_ms};
  TreeCounts counts;
  counts.generation = deps.index.generation();
  counts.epoch = epoch;

  auto folders = infra::database::load_collection_folders(deps.db);
  if (!folders) return unexpected(folders.error().display());
  auto lists = db::with_core(deps.db, [](Connection& c) { return load_lists(c); });
  if (!lists) return unexpected(lists.error().display());

  // Items of plain collections, resolved to index rows with one look-up.
  auto phase = std::chrono::steady_clock::now();
  std::vector<std::uint32_t> plain_ids;
  for (const ListRow& l : *lists) {
    if (!l.is_smart) plain_ids.push_back(l.id);
  }
  auto items = load_list_items_by_ids(deps.db, plain_ids);
  if (!items) return unexpected(std::move(items).error());
  std::set<search::FileKey> distinct;
  for (const auto& [list, pairs] : *items) {
    for (const auto& [library, file] : pairs) distinct.insert({library, std::int64_t{file}});
  }
  const long long items_ms = ms_since(phase);

  phase = std::chrono::steady_clock::now();
  auto resolved = plain_collection_rows(deps, plain_ids, *items, distinct);
  if (!resolved) return unexpected(std::move(resolved).error());
  std::map<std::uint32_t, RowSet> plain_rows = std::move(*resolved);
  const long long resolve_ms = ms_since(phase);
  counts.lists_read = lists->size();

  phase = std::chrono::steady_clock::now();
  const std::map<std::uint32_t, SmartOutcome> smart = evaluate_smart_lists(deps, *lists);
  const long long smart_ms = ms_since(phase);

  phase = std::chrono::steady_clock::now();
  // Only folders without a parent start the walk. One whose parent is missing, or which sits in a
  // loop, is not reached and gets no count.
  std::vector<std::uint32_t> roots;
  for (const auto& f : *folders) {
    if (!f.parent_folder_id) roots.push_back(f.id);
  }
  const std::map<std::uint32_t, Fold> folds = fold_folders(*folders, roots, *lists, smart, plain_rows);
  const long long fold_ms = ms_since(phase);

  // Done before the leaving rows are read, so an error in that later step does not lose the cached
  // unions.
  cache_folds(cache, folds, counts.generation, epoch);

  auto leaving_rows = rows_of_libraries(deps, libraries_being_deleted);
  if (!leaving_rows) return unexpected(std::move(leaving_rows).error());
  const RowSet leaving = std::move(*leaving_rows);
  // Takes the leaving rows off at the last moment: rows {1, 2, 3, 4} with {3, 9} leaving count as
  // 2. Subtracting from the finished union gives the same number as leaving those rows out of each
  // list beforehand.
  auto count_of = [&](const RowSet& rows) { return (rows - leaving).cardinality(); };

  for (const ListRow& l : *lists) {
    if (l.is_smart) {
      auto it = smart.find(l.id);
      if (it == smart.end()) continue;
      const SmartOutcome& o = it->second;
      counts.smart.push_back({l.id, o.kind == SmartOutcomeKind::Rows ? count_of(o.rows) : 0,
                              o.kind == SmartOutcomeKind::Broken,
                              o.kind == SmartOutcomeKind::RefsBroken});
    } else {
      counts.collections.push_back({l.id, count_of(plain_rows[l.id])});
    }
  }
  for (const auto& f : *folders) {
    auto it = folds.find(f.id);
    if (it == folds.end()) continue;
    counts.folders.push_back({f.id, count_of(it->second.rows), it->second.included, it->second.errors});
  }

  logging::record(logging::Level::Debug, kTimingLog,
                  "build_tree_counts 工程別内訳 (1 パス = read guard 保持時間)",
                  {{"total_ms", std::to_string(ms_since(started))},
                   {"items_ms", std::to_string(items_ms)},
                   {"resolve_ms", std::to_string(resolve_ms)},
                   {"smart_ms", std::to_string(smart_ms)},
                   {"fold_ms", std::to_string(fold_ms)},
                   {"key_count", std::to_string(distinct.size())},
                   {"smart_count", std::to_string(smart.size())},
                   {"folder_count", std::to_string(folders->size())},
                   {"collection_count", std::to_string(plain_ids.size())}});
  return counts;
}

}  // namespace orvane::domain::collections
