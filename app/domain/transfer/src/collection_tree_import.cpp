/*
 * Writes a collection tree into the core database as folders and collections inside one
 * transaction; an error on the way returns before the commit. Names and library ids already
 * present are first read into a context, then a writer walks the folders depth first, and the
 * collections outside folders follow. Folder and collection inserts share that context, which
 * carries the taken names and the running counts. A folder with no importable collection below it
 * is not written, but its contents are still counted.
 */
#include "domain_transfer/collection_tree_import.h"

#include <limits>
#include <unordered_map>

#include "base/result.h"
#include "base/unicode.h"
#include "database/db.h"
#include "domain_collections/collections.h"

namespace orvane::domain::transfer {
namespace {

namespace dbs = infra::database;
namespace dc = collections;
using dbs::Connection;
using dbs::DbError;
using Parent = std::optional<std::int64_t>;

// Lives for one transaction and holds references to the connection and the context, so both must
// outlast it. The importable cache is keyed by folder address, so the tree must not be moved or
// changed during the walk.
struct TreeWriter {
  Connection& core;
  dc::CollectionImportContext& context;
  // Whether a folder holds, at any depth, a collection that would be written.
  // Matching is the costly part: each folder is decided once.
  std::unordered_map<const ColFolder*, bool> importable;
  // The outer key is the parent folder's id, empty for the top level; the inner map leads from
  // name_key to folder id.
  std::unordered_map<Parent, std::unordered_map<std::string, std::int64_t>> sibling_folders;
  std::unordered_map<Parent, std::int64_t> next_place;

  // No match at all and too many matches both rule a collection out; exactly kMaxCollectionItems
  // pairs still pass.
  bool collection_importable(const ColCollection& c) const {
    auto pairs = dc::match_collection_members(c.items, context);
    return !pairs.empty() && pairs.size() <= dc::kMaxCollectionItems;
  }

  // The folder's own collections are tried before its subfolders, and the search stops at the
  // first hit. Subfolders not reached by then stay undecided until insert_imported_folder asks
  // about them.
  bool folder_has_importable_collection(const ColFolder& f) {
    if (auto it = importable.find(&f); it != importable.end()) return it->second;
    bool found = false;
    for (const auto& c : f.collections) {
      if (collection_importable(c)) {
        found = true;
        break;
      }
    }
    for (const auto& sub : f.folders) {
      if (found) break;
      found = folder_has_importable_collection(sub);
    }
    importable[&f] = found;
    return found;
  }

  // Nothing below this folder is written, yet its members still enter the item total and its
  // collections the skipped count. The folders themselves are not counted.
  void count_skipped_folder(const ColFolder& f) {
    auto& counts = context.counts;
    for (const auto& c : f.collections) {
      // The sum is made in 64 bits and then held at the 32-bit maximum: 4294967290 plus 10 members
      // gives 4294967295 rather than wrapping to 4.
      counts.total_item_count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(std::numeric_limits<std::uint32_t>::max(),
                                  std::uint64_t{counts.total_item_count} + c.items.size()));
      dc::bump(counts.skipped_collection_count);
    }
    for (const auto& sub : f.folders) count_skipped_folder(sub);
  }

  // The first folder of each name_key below `parent`, read once per parent
  // and kept up to date here, the transaction's only writer.
  Result<std::optional<std::int64_t>, DbError> same_name_folder(const ColFolder& f, Parent parent) {
    auto it = sibling_folders.find(parent);
    if (it == sibling_folders.end()) {
      std::unordered_map<std::string, std::int64_t> found;
      // IS, unlike =, also matches NULL, so an empty parent finds the top-level folders.
      ORVANE_TRY_ASSIGN(auto st,
                    core.prepare("SELECT id, name FROM list_folders WHERE parent_folder_id IS ?1"));
      ORVANE_TRY(st.bind(1, parent));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, st.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
        ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
        // emplace leaves a key that is already there, so of two folders with the same name_key the
        // row read first is kept.
        found.emplace(name_key(name), id);
      }
      it = sibling_folders.emplace(parent, std::move(found)).first;
    }
    auto same = it->second.find(name_key(f.name));
    if (same == it->second.end()) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(same->second);
  }

  // The place after `parent`'s last folder, asked of the database once per parent.
  Result<std::int64_t, DbError> next_folder_place(Parent parent) {
    auto it = next_place.find(parent);
    if (it == next_place.end()) {
      // MAX over no rows is NULL, which COALESCE turns into -1, so the first folder gets place 0.
      // With places 0, 1 and 4 taken, the answer is 5.
      ORVANE_TRY_ASSIGN(auto end, core.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM "
                                           "list_folders WHERE parent_folder_id IS ?1"));
      ORVANE_TRY(end.bind(1, parent));
      ORVANE_TRY(end.step());
      ORVANE_TRY_ASSIGN(auto first, end.get_i64(0));
      it = next_place.emplace(parent, first).first;
    }
    // Hands out the current place and keeps the next, so siblings created in this import line up
    // without another query.
    return it->second++;
  }

  Result<std::int64_t, DbError> reuse_folder(const ColFolder& f, std::int64_t id, Parent parent) {
    // With inherit_colors the file decides entirely: a folder without a color there clears the
    // stored one. Without the option the stored color stays.
    if (context.options.inherit_colors) {
      ORVANE_TRY_ASSIGN(auto st, core.prepare("UPDATE list_folders SET color = ?2 WHERE id = ?1"));
      ORVANE_TRY(st.bind(1, id));
      if (f.color) {
        ORVANE_TRY(st.bind(2, std::string_view(*f.color)));
      } else {
        ORVANE_TRY(st.bind_null(2));
      }
      ORVANE_TRY(st.execute());
    }
    context.folder_names[parent].add(f.name);
    dc::bump(context.counts.overwritten_folder_count);
    // The existing id becomes the parent of the file's subfolders and collections, which therefore
    // join what the folder already holds.
    return id;
  }

  Result<std::int64_t, DbError> create_folder(const ColFolder& f, Parent parent) {
    auto& taken = context.folder_names[parent];
    std::string name = dc::unique_collection_name(f.name, taken);
    if (name != f.name) dc::bump(context.counts.renamed_count);
    // Taken at once, so that a later sibling with the same name is given a different one.
    taken.add(name);
    ORVANE_TRY_ASSIGN(auto place, next_folder_place(parent));
    ORVANE_TRY_ASSIGN(auto insert,
                  core.prepare_cached("INSERT INTO list_folders (uuid, name, "
                                      "parent_folder_id, color, sort_order, created_at) "
                                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    ORVANE_TRY(insert.bind(1, std::string_view(dc::new_node_uuid())));  // the file's uuid is not reused
    ORVANE_TRY(insert.bind(2, std::string_view(name)));
    ORVANE_TRY(insert.bind(3, parent));
    if (context.options.inherit_colors && f.color) {
      ORVANE_TRY(insert.bind(4, std::string_view(*f.color)));
    } else {
      ORVANE_TRY(insert.bind_null(4));
    }
    ORVANE_TRY(insert.bind(5, place));
    ORVANE_TRY(insert.bind(6, context.import_time));
    ORVANE_TRY(insert.execute());
    // Has to be read before the folder's contents are inserted, since each further insert on this
    // connection replaces it.
    const std::int64_t id = core.last_insert_rowid();
    // If the siblings are not loaded yet, a later query will find the new row by itself. If they
    // are, this entry lets a second folder of the same name in the file reuse the first when
    // overwriting.
    if (auto loaded = sibling_folders.find(parent); loaded != sibling_folders.end()) {
      loaded->second.emplace(name_key(name), id);
    }
    dc::bump(context.counts.folder_count);
    return id;
  }

  // Depth is bounded by the tree limits the reader checked.
  Result<void, DbError> insert_imported_folder(const ColFolder& f, Parent parent) {
    // Decided before any write, so no folder is created that would stay empty. Subfolders pass the
    // same test in their own call, so a written folder can still have skipped ones.
    if (!folder_has_importable_collection(f)) {
      count_skipped_folder(f);
      return {};
    }
    std::optional<std::int64_t> target;
    if (context.options.overwrite) {
      ORVANE_TRY_ASSIGN(auto existing, same_name_folder(f, parent));
      if (existing) {
        ORVANE_TRY_ASSIGN(auto id, reuse_folder(f, *existing, parent));
        target = id;
      }
    }
    if (!target) {
      ORVANE_TRY_ASSIGN(auto id, create_folder(f, parent));
      target = id;
    }
    // The folder's row exists by now, and its id is the parent for everything inserted here.
    for (const auto& sub : f.folders) ORVANE_TRY(insert_imported_folder(sub, target));
    for (const auto& c : f.collections)
      ORVANE_TRY(dc::insert_imported_collection(core, c, target, context));
    return {};
  }
};

// Must run before the first insert, because new names are made unique against these sets.
// Collection names form one pool for the whole database, shared with smart lists, while folder
// names are kept per parent.
Result<void, DbError> read_taken_names(Connection& core, dc::CollectionImportContext& context) {
  ORVANE_TRY_ASSIGN(auto lists,
                core.prepare("SELECT name FROM lists WHERE kind IN ('collection', 'smart')"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, lists.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto name, lists.get_text(0));
    context.collection_names.add(name);
  }
  ORVANE_TRY_ASSIGN(auto folders, core.prepare("SELECT parent_folder_id, name FROM list_folders"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, folders.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto parent, folders.get_opt_i64(0));
    ORVANE_TRY_ASSIGN(auto name, folders.get_text(1));
    context.folder_names[parent].add(name);
  }
  ORVANE_TRY_ASSIGN(auto libraries, core.prepare("SELECT id FROM libraries"));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, libraries.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto id, libraries.get_i64(0));
    // The same id range that the match index accepts, so the cast keeps the value.
    if (id >= 0 && id <= std::numeric_limits<std::uint32_t>::max())
      context.library_ids.insert(static_cast<std::uint32_t>(id));
  }
  return {};
}

}  // namespace

Result<CollectionImportCounts, DbError> import_collection_tree(
    dbs::Db& db, const CollectionImportOptions& options, const dc::MatchIndex& index,
    std::int64_t import_time, const ColTree& tree) {
  return dbs::db::with_core_mut(
      db, [&](Connection& core) -> Result<CollectionImportCounts, DbError> {
        // The target check and the taken names are read in the same transaction as the inserts, so
        // names are chosen against the state they are written to.
        ORVANE_TRY_ASSIGN(auto tx, core.begin(dbs::TransactionKind::Deferred));
        const Parent top = options.target_folder_id
                               ? Parent(std::int64_t{*options.target_folder_id})
                               : std::nullopt;
        // A target folder that is gone ends the import before anything is written; no target means
        // the top level.
        if (top) {
          ORVANE_TRY_ASSIGN(auto exists,
                        core.prepare("SELECT EXISTS(SELECT 1 FROM list_folders WHERE id = ?1)"));
          ORVANE_TRY(exists.bind(1, *top));
          ORVANE_TRY(exists.step());
          ORVANE_TRY_ASSIGN(auto found, exists.get_i64(0));
          if (!found) return unexpected(DbError::other(std::string(kTargetFolderMissingText)));
        }
        dc::CollectionImportContext context;
        // Kept as a pointer, so the index must stay alive until the import ends.
        context.index = &index;
        context.options = options;
        context.import_time = import_time;
        ORVANE_TRY(read_taken_names(core, context));
        TreeWriter writer{core, context, {}, {}, {}};
        for (const auto& f : tree.folders) ORVANE_TRY(writer.insert_imported_folder(f, top));
        for (const auto& c : tree.collections)
          ORVANE_TRY(dc::insert_imported_collection(core, c, top, context));
        // The counts are handed out only after the commit succeeds; if it fails, the caller gets
        // the error instead.
        ORVANE_TRY(tx.commit());
        return std::move(context.counts);
      });
}

}  // namespace orvane::domain::transfer
