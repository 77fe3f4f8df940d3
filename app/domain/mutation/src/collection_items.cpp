/*
 * Adds members to a collection, reads their positions and rewrites their order, with checks that
 * refuse a replaced, locked or smart collection. The checks take an open connection, so a caller
 * can run them next to its own statements. An add filters out keys that are present, cuts the rest
 * to the member cap and appends them after the highest position. A reorder compares the caller's
 * view with the current members before it writes, and stops at the first mismatch.
 */
#include "domain_mutation/collection_items.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/result.h"
#include "domain_collections/member_order.h"

namespace orvane::domain::mutation {

using infra::database::RejectReason;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

// The single integer a query on one list gives.
Result<std::int64_t, DbError> count_of(Connection& c, std::string_view sql, std::uint32_t id) {
  // The SQL must be an aggregate that gives a row even when nothing matches, such as COUNT or
  // COALESCE(MAX(...), 0), because the result of step is not looked at before column 0 is read.
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
  ORVANE_TRY(stmt.step());
  ORVANE_TRY_ASSIGN(auto n, stmt.get_i64(0));
  return n;
}

Result<std::vector<ItemKey>, DbError> ordered_keys(Connection& c, std::uint32_t list_id) {
  return collections::read_member_order(c, list_id);
}

// Caps at the 32-bit maximum instead of wrapping, so a huge size can't turn into a small count.
std::uint32_t saturate(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

Result<void, DbError> check_collection_uuid_unchanged(Connection& c, std::uint32_t list_id,
                                                      const std::optional<std::string>& expected_uuid) {
  // No expected uuid means that the caller asks for no identity check.
  if (!expected_uuid) return {};
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM lists WHERE id = ?1"));
  ORVANE_TRY(stmt.bind(1, std::int64_t{list_id}));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  // Stays empty both for a missing row and for a NULL uuid. Either differs from an expected value,
  // so a deleted collection is refused just like a recreated one that has the same id.
  std::optional<std::string> current;
  if (row) {
    ORVANE_TRY_ASSIGN(current, stmt.get_opt_text(0));
  }
  if (current != expected_uuid) return unexpected(DbError::other("コレクションの同一性が変わりました (削除→再作成の可能性)"));
  return {};
}

// A list that does not exist counts as 0 and passes, so this is no proof that the collection
// exists. The same holds for check_not_smart_collection.
Result<void, DbError> check_collection_unlocked(Connection& c, std::uint32_t list_id) {
  ORVANE_TRY_ASSIGN(auto locked, count_of(c, "SELECT COUNT(*) FROM lists WHERE id = ?1 AND locked = 1", list_id));
  if (locked > 0) return unexpected(DbError::rejected(RejectReason::Locked, "ロック中のコレクションは変更できません"));
  return {};
}

Result<void, DbError> check_not_smart_collection(Connection& c, std::uint32_t list_id) {
  ORVANE_TRY_ASSIGN(auto smart, count_of(c, "SELECT COUNT(*) FROM lists WHERE id = ?1 AND kind = 'smart'", list_id));
  if (smart > 0) return unexpected(DbError::other("スマートコレクションにはファイルを追加できません"));
  return {};
}

// Keeps the first occurrence of each key in the order given. With keys A, B, A, C and existing B,
// the result is A, C.
std::vector<ItemKey> new_unique_item_keys(const std::vector<ItemKey>& keys, const std::set<ItemKey>& existing) {
  std::vector<ItemKey> out;
  std::set<ItemKey> taken = existing;
  for (const ItemKey& k : keys) {
    if (taken.insert(k).second) out.push_back(k);
  }
  return out;
}

Result<std::uint32_t, DbError> append_collection_items(Connection& c, std::uint32_t list_id,
                                                       const std::vector<ItemKey>& keys, std::int64_t highest,
                                                       std::int64_t added_at) {
  // All keys are checked before the first insert, so one key with library 0 refuses the whole list
  // with nothing written.
  for (const ItemKey& k : keys) {
    if (k.first == 0) return unexpected(DbError::other("スクラッチはコレクション / ピンの対象外です"));
  }
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("INSERT OR IGNORE INTO list_items (list_id, library_id, file_id, position, "
                                     "added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  std::uint32_t inserted = 0;
  std::int64_t position = highest;
  for (const ItemKey& k : keys) {
    // Positions leave gaps of 1024: with highest 2048 the new rows get 3072, 4096 and so on. A row
    // that OR IGNORE drops still uses up its position but adds 0 to the count, which leaves a
    // wider gap and keeps the order.
    position += 1024;
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, std::int64_t{list_id}));
    ORVANE_TRY(stmt.bind(2, std::int64_t{k.first}));
    ORVANE_TRY(stmt.bind(3, std::int64_t{k.second}));
    ORVANE_TRY(stmt.bind(4, position));
    ORVANE_TRY(stmt.bind(5, added_at));
    ORVANE_TRY_ASSIGN(auto n, stmt.execute());
    inserted += static_cast<std::uint32_t>(n);
  }
  return inserted;
}

Result<AddOutcome, DbError> add_collection_items_checked(infra::database::Db& database, std::uint32_t list_id,
                                                         const std::vector<ItemKey>& keys,
                                                         const std::optional<std::string>& expected_uuid) {
  // A clock set before 1970 would give a negative time, so it is raised to 0.
  const std::int64_t now = std::max<std::int64_t>(0, now_unix_secs());
  return db::with_core_mut(database, [&](Connection& c) -> Result<AddOutcome, DbError> {
    ORVANE_TRY(check_collection_uuid_unchanged(c, list_id, expected_uuid));
    ORVANE_TRY(check_collection_unlocked(c, list_id));
    ORVANE_TRY(check_not_smart_collection(c, list_id));
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto members, ordered_keys(c, list_id));
    const std::set<ItemKey> existing(members.begin(), members.end());
    std::vector<ItemKey> fresh = new_unique_item_keys(keys, existing);
    const std::uint32_t count = saturate(existing.size());
    // The comparison comes first because the subtraction is unsigned and would wrap for a
    // collection that is already above the cap.
    const std::uint32_t room = count >= kCollectionMemberCap ? 0 : kCollectionMemberCap - count;
    AddOutcome outcome;
    outcome.limit_exceeded = room < fresh.size();
    // The earliest new keys win. With room for 3 and 5 new keys, the first 3 are added and
    // limit_exceeded is set; this is a partial success and not an error.
    if (outcome.limit_exceeded) fresh.resize(room);
    ORVANE_TRY_ASSIGN(auto highest, count_of(c, "SELECT COALESCE(MAX(position), 0) FROM list_items WHERE list_id = ?1",
                                         list_id));
    ORVANE_TRY_ASSIGN(outcome.added, append_collection_items(c, list_id, fresh, highest, now));
    ORVANE_TRY(tx.commit());
    outcome.total = count + outcome.added;
    return outcome;
  });
}

// Results follow the order of the keys, and keys that are not members are left out. The list can
// therefore be shorter than the request and must not be matched to it by index.
Result<std::vector<CollectionItemSnapshot>, DbError> read_item_positions(infra::database::Db& database,
                                                                         std::uint32_t list_id,
                                                                         const std::vector<ItemKey>& keys) {
  std::vector<CollectionItemSnapshot> out;
  if (keys.empty()) return out;
  return db::with_core(database, [&](Connection& c) -> Result<std::vector<CollectionItemSnapshot>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT position, added_at FROM list_items WHERE list_id = ?1 "
                                       "AND library_id = ?2 AND file_id = ?3"));
    for (const ItemKey& k : keys) {
      stmt.reset();
      ORVANE_TRY(stmt.bind(1, std::int64_t{list_id}));
      ORVANE_TRY(stmt.bind(2, std::int64_t{k.first}));
      ORVANE_TRY(stmt.bind(3, std::int64_t{k.second}));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) continue;
      ORVANE_TRY_ASSIGN(auto position, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto added_at, stmt.get_i64(1));
      out.push_back({k.first, k.second, position, added_at});
    }
    return out;
  });
}

Result<std::uint32_t, DbError> write_item_order(infra::database::Db& database, std::uint32_t list_id,
                                                const std::optional<std::string>& expected_uuid,
                                                const std::optional<std::string>& expected_hash,
                                                const std::vector<ItemKey>& keys) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    // The transaction opens before the checks, so the identity, lock, hash and membership are
    // judged in the same transaction that writes the order.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY(check_collection_uuid_unchanged(c, list_id, expected_uuid));
    ORVANE_TRY(check_collection_unlocked(c, list_id));
    ORVANE_TRY(check_not_smart_collection(c, list_id));
    ORVANE_TRY_ASSIGN(auto kind_stmt, c.prepare("SELECT kind FROM lists WHERE id = ?1"));
    ORVANE_TRY(kind_stmt.bind(1, std::int64_t{list_id}));
    ORVANE_TRY_ASSIGN(bool found, kind_stmt.step());
    // The earlier lock and smart checks let a missing id through, so its absence is caught here,
    // along with lists of other kinds.
    if (!found) return unexpected(DbError::other("コレクションが見つかりません"));
    ORVANE_TRY_ASSIGN(auto kind, kind_stmt.get_text(0));
    if (kind != "collection") return unexpected(DbError::other("コレクションではありません (kind=" + kind + ")"));
    ORVANE_TRY_ASSIGN(auto current, ordered_keys(c, list_id));
    // The hash stands for the order the caller last saw. If the members have changed since then,
    // the reorder stops instead of overwriting the newer order; without a hash this comparison is
    // left out.
    if (expected_hash && item_order_hash(current) != *expected_hash) {
      return unexpected(DbError::other("コレクションが変更されたため並べ替えを中止しました"));
    }
    const std::set<ItemKey> members(current.begin(), current.end());
    std::set<ItemKey> seen;
    for (const ItemKey& k : keys) {
      if (!members.count(k)) return unexpected(DbError::other("コレクションの内容と一致しないため並べ替えを中止しました"));
      if (!seen.insert(k).second) return unexpected(DbError::other("並べ替えのキーが重複しています"));
    }
    std::vector<ItemKey> order = keys;
    // Members the caller did not name keep their relative order behind the named ones. With
    // current A, B, C, D and keys C, A, the order written is C, A, B, D, so a partial list never
    // drops a member.
    for (const ItemKey& k : current) {
      if (!seen.count(k)) order.push_back(k);
    }
    ORVANE_TRY(collections::write_member_order(c, list_id, order));
    ORVANE_TRY(tx.commit());
    // This is the size of the whole order written, not the number of members that moved.
    return saturate(order.size());
  });
}

}  // namespace orvane::domain::mutation
