/*
 * Puts single parts of the catalogue back to a recorded state: members of a list, their order, a
 * smart query, a library's watch flag. The query, flag and order functions find their row by uuid
 * and write only if the current value is still the expected one; false means it has moved on or
 * the row is gone, while an error means the database work failed. Inserting and deleting members
 * share one template, which checks the collection first and then applies the items in one
 * transaction.
 */
#include "domain_mutation/restore_primitives.h"

#include <set>

#include "base/clock.h"
#include "base/result.h"
#include "database/libraries.h"
#include "domain_collections/member_order.h"
#include "domain_mutation/collection_items.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

// The first check to fail decides the error. The uuid comes first, so lock and kind are judged
// only once the id is known to stand for the expected collection.
Result<void, DbError> check_collection(Connection& c, std::uint32_t id, const std::optional<std::string>& uuid) {
  ORVANE_TRY(check_collection_uuid_unchanged(c, id, uuid));
  ORVANE_TRY(check_collection_unlocked(c, id));
  return check_not_smart_collection(c, id);
}

// Runs `write(stmt, item)` for each item in one checked transaction; the rows changed.
template <typename Item, typename Bind>
Result<std::uint32_t, DbError> write_items(Db& database, std::uint32_t id, const std::vector<Item>& items,
                                           const std::optional<std::string>& uuid, std::string_view sql, Bind bind) {
  // With no items the result is 0 without a look at the database, so not even a locked or missing
  // collection is reported.
  if (items.empty()) return 0u;
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    // Checked ahead of begin(), so a refusal returns before a transaction is opened.
    ORVANE_TRY(check_collection(c, id, uuid));
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
    std::uint32_t changed = 0;
    for (const Item& item : items) {
      // One prepared statement serves all items, and SQLite refuses new bindings on a statement
      // that has been stepped and not reset.
      stmt.reset();
      ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
      // Parameter 1, the list id, is bound above; the callback fills the others from 2 on.
      ORVANE_TRY(bind(stmt, item));
      ORVANE_TRY_ASSIGN(auto n, stmt.execute());
      // Counts rows, not items: three inserts of which one is ignored give 2.
      changed += static_cast<std::uint32_t>(n);
    }
    // An error on one item returns before this, so the items before it are not committed either.
    ORVANE_TRY(tx.commit());
    return changed;
  });
}

}  // namespace

// The id alone is ambiguous, since lists and folders are separate tables; the flag picks one. An
// empty result can mean no such row or a row whose uuid is NULL.
Result<std::optional<std::string>, DbError> collection_node_uuid(Db& database, bool is_collection, std::uint32_t id) {
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare(is_collection ? "SELECT uuid FROM lists WHERE id = ?1"
                                                     : "SELECT uuid FROM list_folders WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
    return uuid;
  });
}

Result<std::vector<ItemKey>, DbError> list_item_keys(Db& database, std::uint32_t collection_id) {
  return db::with_core(database, [&](Connection& c) { return collections::read_member_order(c, collection_id); });
}

// OR IGNORE leaves a member that is already there as it is, with its own position and time, and
// does not count it. New rows take the recorded position and time, and the others are not
// renumbered to make room.
Result<std::uint32_t, DbError> insert_list_items(Db& database, std::uint32_t collection_id,
                                                 const std::vector<CollectionItemSnapshot>& items,
                                                 const std::optional<std::string>& expected_uuid) {
  return write_items(database, collection_id, items, expected_uuid,
                     "INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, position, added_at) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)",
                     [](auto& stmt, const CollectionItemSnapshot& s) -> Result<void, DbError> {
                       ORVANE_TRY(stmt.bind(2, std::int64_t{s.library_id}));
                       ORVANE_TRY(stmt.bind(3, std::int64_t{s.file_id}));
                       ORVANE_TRY(stmt.bind(4, s.position));
                       ORVANE_TRY(stmt.bind(5, s.added_at));
                       return {};
                     });
}

// A key that is not in the list deletes nothing and is no error; it just adds 0 to the result. The
// positions of the remaining members are not closed up here.
Result<std::uint32_t, DbError> delete_list_items(Db& database, std::uint32_t collection_id,
                                                 const std::vector<ItemKey>& keys,
                                                 const std::optional<std::string>& expected_uuid) {
  return write_items(database, collection_id, keys, expected_uuid,
                     "DELETE FROM list_items WHERE list_id = ?1 AND library_id = ?2 AND file_id = ?3",
                     [](auto& stmt, const ItemKey& k) -> Result<void, DbError> {
                       ORVANE_TRY(stmt.bind(2, std::int64_t{k.first}));
                       ORVANE_TRY(stmt.bind(3, std::int64_t{k.second}));
                       return {};
                     });
}

// Compares and writes in two separate database calls. The first finds the list by uuid and
// remembers its id, the second updates by that id.
Result<bool, DbError> restore_smart_query(Db& database, const std::string& uuid, const std::string& expected,
                                          const std::string& target) {
  using Found = std::optional<std::pair<std::int64_t, std::optional<std::string>>>;
  ORVANE_TRY_ASSIGN(Found found, db::with_core(database, [&](Connection& c) -> Result<Found, DbError> {
                  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, query FROM lists WHERE uuid = ?1 AND kind = 'smart'"));
                  ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
                  ORVANE_TRY_ASSIGN(bool row, stmt.step());
                  if (!row) return Found();
                  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
                  ORVANE_TRY_ASSIGN(auto query, stmt.get_opt_text(1));
                  return Found(std::pair{id, std::move(query)});
                }));
  // A NULL query counts as a mismatch, even when the expected text is empty.
  if (!found || !found->second || *found->second != expected) return false;
  return db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE lists SET query = ?2, updated_at = ?3 WHERE id = ?1 AND kind = 'smart'"));
    ORVANE_TRY(stmt.bind(1, found->first));
    ORVANE_TRY(stmt.bind(2, std::string_view(target)));
    ORVANE_TRY(stmt.bind(3, now_unix_secs()));
    ORVANE_TRY_ASSIGN(auto n, stmt.execute());
    // The list was there a moment ago, so no updated row means it vanished or changed kind between
    // the two calls. That is an error, not the false of an ordinary mismatch.
    if (n == 0) {
      return unexpected(DbError::other("スマートコレクションが見つかりません (id=" + std::to_string(found->first) + ")"));
    }
    return true;
  });
}

Result<bool, DbError> restore_watch_enabled(Db& database, const std::string& library_uuid, bool expected, bool target) {
  using Found = std::optional<std::pair<std::int64_t, bool>>;
  ORVANE_TRY_ASSIGN(Found found, db::with_core(database, [&](Connection& c) -> Result<Found, DbError> {
                  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, watch_enabled FROM libraries WHERE uuid = ?1"));
                  ORVANE_TRY(stmt.bind(1, std::string_view(library_uuid)));
                  ORVANE_TRY_ASSIGN(bool row, stmt.step());
                  if (!row) return Found();
                  ORVANE_TRY_ASSIGN(auto id, stmt.get_i64(0));
                  ORVANE_TRY_ASSIGN(bool enabled, stmt.get_bool(1));
                  return Found(std::pair{id, enabled});
                }));
  // If the record expects true and the flag is now false, someone has changed it since, and it
  // stays as it is.
  if (!found || found->second != expected) return false;
  // The write goes through the shared setter instead of an UPDATE here; its error is turned into a
  // DbError by its text.
  auto written = infra::database::set_library_watch_enabled(database, static_cast<std::uint32_t>(found->first), target);
  if (!written) return unexpected(DbError::other(written.error().display()));
  return true;
}

// Works in three steps: find the collection, compare the hash of its present order with the
// expected one, then hand over the wanted order.
Result<bool, std::string> restore_collection_item_order(Db& database, const std::string& collection_uuid,
                                                        const std::vector<ItemPlace>& target,
                                                        const std::string& expected_hash) {
  using Found = std::optional<std::uint32_t>;
  auto found = db::with_core(database, [&](Connection& c) -> Result<Found, DbError> {
    // An archived collection is not found by this query, so the restore answers false for it.
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id FROM lists WHERE uuid = ?1 AND kind = 'collection' "
                                       "AND archived_at IS NULL"));
    ORVANE_TRY(stmt.bind(1, std::string_view(collection_uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return Found();
    ORVANE_TRY_ASSIGN(auto id, stmt.get_u32(0));
    return Found(id);
  });
  if (!found) return unexpected(found.error().display());
  // `found` holds a result around an optional: one star gives the optional, two give the id.
  if (!*found) return false;
  auto current = list_item_keys(database, **found);
  if (!current) return unexpected(current.error().display());
  const std::string hash = item_order_hash(*current);
  // A member added, removed or moved since the record was made gives another hash, and the newer
  // order is then kept.
  if (hash != expected_hash) return false;
  std::vector<ItemKey> keys;
  // The recorded position is dropped and only the sequence of `target` is passed on, so `target`
  // must already be in the wanted order: (1,7,0), (1,3,1) becomes (1,7), (1,3).
  for (const ItemPlace& place : target) keys.emplace_back(std::get<0>(place), std::get<1>(place));
  // Re-checked inside the write's own transaction against the hash just read.
  auto written = write_item_order(database, **found, collection_uuid, hash, keys);
  if (!written) return unexpected(written.error().display());
  return true;
}

}  // namespace orvane::domain::mutation
