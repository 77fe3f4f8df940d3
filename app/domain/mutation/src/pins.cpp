/*
 * Creates and deletes rows of kind 'pin' in the lists table. Creation takes the next sort order,
 * inserts the list row and appends its members in one transaction that is committed last. Deletion
 * is a single statement bound to both the id and the kind.
 */
#include "domain_mutation/pins.h"

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "domain_collections/collections.h"
#include "domain_mutation/collection_items.h"

namespace orvane::domain::mutation {

namespace db = infra::database::db;

Result<std::uint32_t, DbError> create_pin(infra::database::Db& database, const std::string& name,
                                          const std::vector<ItemKey>& keys) {
  // A clock set before 1970 would give a negative time; it is stored as 0.
  const std::int64_t now = std::max<std::int64_t>(0, now_unix_secs());
  const std::string uuid = collections::new_node_uuid();
  return db::with_core_mut(database, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    // With no pins, MAX is NULL and the result is -1 + 1 = 0. With orders 0, 1 and 4 it is 5: gaps
    // are not refilled.
    ORVANE_TRY_ASSIGN(auto order_st, c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE kind = 'pin'"));
    ORVANE_TRY(order_st.step());
    ORVANE_TRY_ASSIGN(auto order, order_st.get_i64(0));
    ORVANE_TRY_ASSIGN(auto st, c.prepare(
        "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, created_at, updated_at) "
        "VALUES (?1, 'pin', ?2, NULL, NULL, ?3, ?4, ?4)"));
    ORVANE_TRY(st.bind(1, std::string_view(uuid)));
    ORVANE_TRY(st.bind(2, std::string_view(name)));
    ORVANE_TRY(st.bind(3, order));
    ORVANE_TRY(st.bind(4, now));
    ORVANE_TRY(st.execute());
    // Read before the members are appended, since further inserts on this connection would change
    // the value.
    const std::int64_t id = c.last_insert_rowid();
    // Members are written by a 32-bit list id; a wider one would land on another list.
    if (id < 0 || id > std::numeric_limits<std::uint32_t>::max()) {
      return unexpected(DbError::other("pin id out of range: " + std::to_string(id)));
    }
    ORVANE_TRY(append_collection_items(c, static_cast<std::uint32_t>(id), keys, 0, now));
    ORVANE_TRY(tx.commit());
    return static_cast<std::uint32_t>(id);
  });
}

// The kind test keeps an id of another sort of list from being deleted. False means no such pin,
// not a failure.
Result<bool, DbError> close_pin(infra::database::Db& database, std::uint32_t pin_id) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("DELETE FROM lists WHERE id = ?1 AND kind = 'pin'"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(pin_id)));
    ORVANE_TRY_ASSIGN(auto deleted, st.execute());
    return deleted > 0;
  });
}

}  // namespace orvane::domain::mutation
