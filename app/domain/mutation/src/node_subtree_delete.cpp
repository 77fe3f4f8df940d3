/*
 * Deletes a collection folder and everything below it in one transaction. It first gathers all
 * folders of the subtree, then sorts their lists into those to delete and locked ones to keep.
 * Kept lists move up to the deleted folder's parent before any row is removed, and the commit
 * comes last, after the remaining siblings are renumbered.
 */
#include "node_subtree_delete.h"

#include <vector>

#include "base/result.h"
#include "domain_collections/collections.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;
namespace coll = collections;

namespace {

// Counts the starting folder too: 100000 folders pass, one more is an error. It also ends the walk
// if folders form a loop, which would otherwise never finish.
constexpr std::size_t kMaxFolderTree = 100000;

// Caps instead of wrapping: a plain cast would turn 4294967296 into 0.
std::uint32_t count_of(std::size_t n) { return n <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(n) : 0xFFFFFFFFu; }

}  // namespace

Result<std::optional<SubtreeDeleted>, DbError> delete_collection_subtree(infra::database::Db& database,
                                                                         std::uint32_t id, bool allow_locked) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::optional<SubtreeDeleted>, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    ORVANE_TRY_ASSIGN(auto up, c.prepare("SELECT parent_folder_id FROM list_folders WHERE id = ?1"));
    ORVANE_TRY(up.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool found, up.step());
    if (!found) return std::optional<SubtreeDeleted>();
    ORVANE_TRY_ASSIGN(auto parent, up.get_opt_i64(0));
    // The list being walked is also the result. Folder 1 with children 2 and 3, and 4 under 2,
    // gives 1, 2, 3, 4. The loop uses an index because push_back can invalidate iterators.
    std::vector<std::int64_t> queue{id};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT id FROM list_folders WHERE parent_folder_id = ?1 ORDER BY id"));
      ORVANE_TRY(st.bind(1, queue[i]));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, st.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto child, st.get_i64(0));
        queue.push_back(child);
        if (queue.size() > kMaxFolderTree) return unexpected(DbError::other("list folder tree too large (cycle?)"));
      }
    }
    std::vector<std::int64_t> doomed, spared;
    for (auto folder : queue) {
      ORVANE_TRY_ASSIGN(auto st, c.prepare_cached(
                                     "SELECT id, locked FROM lists WHERE parent_folder_id = ?1 AND kind NOT IN ('pin', 'system') "
                                     "ORDER BY sort_order, id"));
      ORVANE_TRY(st.bind(1, folder));
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, st.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto list, st.get_i64(0));
        // Without allow_locked a locked list is spared; with it every list read here is deleted.
        ORVANE_TRY_ASSIGN(auto locked, st.get_i64(1));
        (locked != 0 && !allow_locked ? spared : doomed).push_back(list);
      }
    }
    if (!spared.empty()) {
      // Spared lists go after the parent's existing ones: after orders 0 to 4, two get 5 and 6.
      // With no lists there, COALESCE makes the first one 0.
      ORVANE_TRY_ASSIGN(auto last, c.prepare(
                                       "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE parent_folder_id IS ?1 "
                                       "AND kind NOT IN ('pin', 'system')"));
      ORVANE_TRY(last.bind(1, parent));
      ORVANE_TRY(last.step());
      ORVANE_TRY_ASSIGN(auto next, last.get_i64(0));
      for (std::size_t k = 0; k < spared.size(); ++k) {
        ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("UPDATE lists SET parent_folder_id = ?2, sort_order = ?3 WHERE id = ?1"));
        ORVANE_TRY(st.bind(1, spared[k]));
        ORVANE_TRY(st.bind(2, parent));
        ORVANE_TRY(st.bind(3, next + static_cast<std::int64_t>(k)));
        ORVANE_TRY(st.execute());
      }
    }
    for (auto list : doomed) {
      ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("DELETE FROM lists WHERE id = ?1"));
      ORVANE_TRY(st.bind(1, list));
      ORVANE_TRY(st.execute());
    }
    // A parent always stands before its children in the queue, so walking backwards removes each
    // child before its parent.
    for (auto it = queue.rbegin(); it != queue.rend(); ++it) {  // deepest first
      ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("DELETE FROM list_folders WHERE id = ?1"));
      ORVANE_TRY(st.bind(1, *it));
      ORVANE_TRY(st.execute());
    }
    // Folders and collections are numbered separately, and either sequence may have changed.
    ORVANE_TRY(coll::renumber_collection_siblings(c, coll::NodeKind::Folder, parent));
    ORVANE_TRY(coll::renumber_collection_siblings(c, coll::NodeKind::Collection, parent));
    ORVANE_TRY(tx.commit());
    return std::optional<SubtreeDeleted>(
        SubtreeDeleted{count_of(queue.size()), count_of(doomed.size()), count_of(spared.size())});
  });
}

}  // namespace orvane::domain::mutation
