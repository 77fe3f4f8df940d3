#include "domain_collections/collection_import.h"

#include <limits>

#include "base/unicode.h"
#include "database/collections.h"
#include "database/try.h"
#include "domain_collections/collections.h"

namespace orvane::domain::collections {

using infra::database::OpenFlags;
using infra::database::TransactionKind;

namespace {

void bump(std::uint32_t& counter) {
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

std::string slash_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

MatchCost plain_cost(const ImportedItem& item, const MatchCandidate& candidate, std::size_t order) {
  return {slash_path(item.relative_path) != slash_path(candidate.relative_path), 0, order};
}

template <typename T>
bool agrees(const std::optional<T>& mine, const std::optional<T>& theirs) {
  return !theirs || (mine && *mine == *theirs);
}

bool qualifies(const ImportedItem& item, const MatchCandidate& c, MatchPrecision precision) {
  if (precision == MatchPrecision::Exists) return true;
  if (c.size_bytes != item.size_bytes) return false;
  if (precision == MatchPrecision::Size) return true;
  return agrees(item.sample_rate, c.sample_rate) && agrees(item.channels, c.channels) &&
         agrees(item.bit_depth, c.bit_depth) && agrees(item.total_samples, c.total_samples);
}

// Sort settings travel only as a pair.
std::pair<std::optional<std::string>, std::optional<std::string>> sort_of(const ImportedCollection& c) {
  if (c.sort_key && c.sort_direction) return {c.sort_key, c.sort_direction};
  return {};
}

Result<void, DbError> bind_optional(infra::database::Statement& stmt, int index,
                                    const std::optional<std::string>& value) {
  if (value) {
    DB_TRY(stmt.bind(index, std::string_view(*value)));
  } else {
    DB_TRY(stmt.bind_null(index));
  }
  return {};
}

Result<void, DbError> write_items(Connection& core, std::int64_t list_id,
                                  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                                  CollectionImportContext& context) {
  DB_TRY_ASSIGN(auto insert, core.prepare(
      "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  std::int64_t position = 0;
  for (const auto& [library, file] : pairs) {
    insert.reset();
    DB_TRY(insert.bind(1, list_id));
    DB_TRY(insert.bind(2, std::int64_t{library}));
    DB_TRY(insert.bind(3, std::int64_t{file}));
    DB_TRY(insert.bind(4, position++));
    DB_TRY(insert.bind(5, context.timestamp));
    DB_TRY(insert.execute());
    bump(context.stats.item_count);
  }
  return {};
}

Result<void, DbError> overwrite_imported_collection(
    Connection& core, std::int64_t id, const ImportedCollection& collection,
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, CollectionImportContext& context) {
  DB_TRY_ASSIGN(auto clear, core.prepare("DELETE FROM list_items WHERE list_id = ?1"));
  DB_TRY(clear.bind(1, id));
  DB_TRY(clear.execute());
  auto [sort_key, sort_direction] = sort_of(collection);
  if (context.inherit_colors) {
    DB_TRY_ASSIGN(auto update, core.prepare(
        "UPDATE lists SET color = ?2, sort_key = ?3, sort_direction = ?4, updated_at = ?5 WHERE id = ?1"));
    DB_TRY(update.bind(1, id));
    DB_TRY(bind_optional(update, 2, collection.color));
    DB_TRY(bind_optional(update, 3, sort_key));
    DB_TRY(bind_optional(update, 4, sort_direction));
    DB_TRY(update.bind(5, context.timestamp));
    DB_TRY(update.execute());
  } else {
    DB_TRY_ASSIGN(auto update, core.prepare(
        "UPDATE lists SET sort_key = ?2, sort_direction = ?3, updated_at = ?4 WHERE id = ?1"));
    DB_TRY(update.bind(1, id));
    DB_TRY(bind_optional(update, 2, sort_key));
    DB_TRY(bind_optional(update, 3, sort_direction));
    DB_TRY(update.bind(4, context.timestamp));
    DB_TRY(update.execute());
  }
  DB_TRY(write_items(core, id, pairs, context));
  bump(context.stats.overwritten_collection_count);
  context.overwritten_ids.insert(id);
  return {};
}

}  // namespace

std::string normalise_name(std::string_view name) { return to_lower(to_nfc(name)); }

const std::vector<MatchCandidate>* match_candidates_by_file_name(const MatchingIndex& index,
                                                                 std::string_view file_name) {
  auto it = index.find(normalise_name(file_name));
  return it == index.end() ? nullptr : &it->second;
}

std::optional<MatchCandidate> best_match_candidate(const ImportedItem& item,
                                                   const std::vector<MatchCandidate>& candidates,
                                                   MatchPrecision precision, const MatchCostFn& cost) {
  std::optional<MatchCandidate> best;
  std::optional<MatchCost> best_cost;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!qualifies(item, candidates[i], precision)) continue;
    MatchCost c = cost ? cost(item, candidates[i], i) : plain_cost(item, candidates[i], i);
    if (!best_cost || c < *best_cost) {
      best_cost = c;
      best = candidates[i];
    }
  }
  return best;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> match_imported_items(
    const std::vector<ImportedItem>& items, const CollectionImportContext& context) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  std::set<std::pair<std::uint32_t, std::uint32_t>> kept;
  for (const ImportedItem& item : items) {
    const auto* candidates = match_candidates_by_file_name(context.index, item.file_name);
    if (!candidates) continue;
    auto best = best_match_candidate(item, *candidates, context.precision, context.cost);
    if (!best || !context.library_ids.count(best->library_id)) continue;
    std::pair<std::uint32_t, std::uint32_t> key{best->library_id, best->file_id};
    if (kept.insert(key).second) pairs.push_back(key);
  }
  return pairs;
}

std::string unique_imported_collection_name(std::string_view name,
                                            const std::set<std::string>& taken_normalised) {
  if (!taken_normalised.count(normalise_name(name))) return std::string(name);
  std::string_view base = infra::database::strip_number_suffix(name);
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = std::string(base) + " (" + std::to_string(n) + ")";
    if (!taken_normalised.count(normalise_name(candidate))) return candidate;
  }
}

Result<void, DbError> import_collection_tree(Connection& core, const ImportedCollection& collection,
                                             std::optional<std::int64_t> parent,
                                             CollectionImportContext& context) {
  ImportStats& stats = context.stats;
  stats.total_item_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::numeric_limits<std::uint32_t>::max(), std::uint64_t{stats.total_item_count} + collection.items.size()));
  const auto pairs = match_imported_items(collection.items, context);
  if (pairs.empty()) {
    bump(stats.skipped_collection_count);
    return {};
  }
  if (pairs.size() > kMaxCollectionItems) {
    stats.over_limit.push_back({collection.name, static_cast<std::uint32_t>(pairs.size())});
    bump(stats.skipped_collection_count);
    return {};
  }

  if (context.overwrite) {
    DB_TRY_ASSIGN(auto same, core.prepare(
        "SELECT id, name, kind, locked FROM lists WHERE parent_folder_id IS ?1 AND kind IN ('collection', 'smart')"));
    DB_TRY(same.bind(1, parent));
    const std::string wanted = normalise_name(collection.name);
    for (;;) {
      DB_TRY_ASSIGN(bool more, same.step());
      if (!more) break;
      DB_TRY_ASSIGN(auto name, same.get_text(1));
      if (normalise_name(name) != wanted) continue;
      DB_TRY_ASSIGN(auto id, same.get_i64(0));
      if (context.overwritten_ids.count(id)) break;  // already replaced in this import: create anew
      DB_TRY_ASSIGN(auto kind, same.get_text(2));
      DB_TRY_ASSIGN(auto locked, same.get_i64(3));
      if (kind != "collection") {
        bump(stats.skipped_kind_count);
        bump(stats.skipped_collection_count);
        return {};
      }
      if (locked != 0) {
        bump(stats.skipped_locked_count);
        bump(stats.skipped_collection_count);
        return {};
      }
      return overwrite_imported_collection(core, id, collection, pairs, context);
    }
  }

  std::string name = unique_imported_collection_name(collection.name, context.taken_names);
  if (name != collection.name) bump(stats.renamed_count);
  context.taken_names.insert(normalise_name(name));
  DB_TRY_ASSIGN(auto end, core.prepare(
      "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE parent_folder_id IS ?1 AND kind NOT IN ('pin', 'system')"));
  DB_TRY(end.bind(1, parent));
  DB_TRY(end.step());
  DB_TRY_ASSIGN(auto position, end.get_i64(0));
  auto [sort_key, sort_direction] = sort_of(collection);
  DB_TRY_ASSIGN(auto insert, core.prepare(
      "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, sort_key, sort_direction, "
      "created_at, updated_at) VALUES (?1, 'collection', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
  DB_TRY(insert.bind(1, std::string_view(new_node_uuid())));
  DB_TRY(insert.bind(2, std::string_view(name)));
  DB_TRY(bind_optional(insert, 3, context.inherit_colors ? collection.color : std::nullopt));
  DB_TRY(insert.bind(4, parent));
  DB_TRY(insert.bind(5, position));
  DB_TRY(bind_optional(insert, 6, sort_key));
  DB_TRY(bind_optional(insert, 7, sort_direction));
  DB_TRY(insert.bind(8, context.timestamp));
  DB_TRY(insert.execute());
  bump(stats.collection_count);
  return write_items(core, core.last_insert_rowid(), pairs, context);
}

Result<void, DbError> restore_library_user_data(const std::filesystem::path& meta_db,
                                                const UserDataTakeBack& take_back) {
  DB_TRY_ASSIGN(auto conn, Connection::open(meta_db, OpenFlags::kNoCreate));
  DB_TRY_ASSIGN(auto tx, conn.begin(TransactionKind::Immediate));
  DB_TRY_ASSIGN(auto untag, conn.prepare("DELETE FROM file_tags WHERE file_id = ?1 AND tag_id = ?2"));
  for (const auto& [file, tag] : take_back.tags) {
    untag.reset();
    DB_TRY(untag.bind(1, file));
    DB_TRY(untag.bind(2, tag));
    DB_TRY(untag.execute());
  }
  DB_TRY_ASSIGN(auto rate, conn.prepare("UPDATE files SET rating = ?1 WHERE id = ?2"));
  for (const auto& [file, rating] : take_back.ratings) {
    rate.reset();
    DB_TRY(rate.bind(1, rating));
    DB_TRY(rate.bind(2, file));
    DB_TRY(rate.execute());
  }
  DB_TRY_ASSIGN(auto uncolor, conn.prepare("DELETE FROM dir_colors WHERE path = ?1"));
  DB_TRY_ASSIGN(auto color, conn.prepare("INSERT OR REPLACE INTO dir_colors (path, color) VALUES (?1, ?2)"));
  for (const auto& [path, value] : take_back.folder_colors) {
    auto& stmt = value ? color : uncolor;
    stmt.reset();
    DB_TRY(stmt.bind(1, std::string_view(path)));
    if (value) DB_TRY(stmt.bind(2, std::string_view(*value)));
    DB_TRY(stmt.execute());
  }
  DB_TRY(tx.commit());
  return {};
}

}  // namespace orvane::domain::collections
