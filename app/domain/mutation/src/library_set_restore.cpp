/*
 * Puts one library set back to the state before or after a recorded change, but only if the stored
 * set still looks as the change left it. restore_library_set picks the wanted and the expected
 * side from the undo flag, reads the stored set, compares, and then writes the set, its members,
 * the active choice and the other sets' order. All of this shares one transaction on the core
 * database. A result of false means the restore was declined because the data has moved on or the
 * record is empty; an error means it could not be carried out.
 */
#include <algorithm>

#include "base/clock.h"
#include "base/result.h"
#include "database/files.h"
#include "domain_library/library_sets.h"
#include "domain_mutation/restore_primitives.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::TransactionKind;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kActiveKey = "active_library_set_uuid";

struct StoredSet {
  std::int64_t id = 0;
  std::string name;
  std::int64_t sort_order = 0;
  std::vector<std::string> members;  // library uuids, sorted
};

// No such set is a success with an empty optional. Members come through a join with libraries, so
// the list holds only libraries that still exist.
Result<std::optional<StoredSet>, DbError> read_set(Connection& c, const std::string& uuid) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, name, sort_order FROM library_sets WHERE uuid = ?1"));
  ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<StoredSet>();
  StoredSet set;
  ORVANE_TRY_ASSIGN(set.id, stmt.get_i64(0));
  ORVANE_TRY_ASSIGN(set.name, stmt.get_text(1));
  ORVANE_TRY_ASSIGN(set.sort_order, stmt.get_i64(2));
  ORVANE_TRY_ASSIGN(auto members, c.prepare("SELECT l.uuid FROM library_set_members m JOIN libraries l "
                                        "ON l.id = m.library_id WHERE m.set_id = ?1 ORDER BY l.uuid"));
  ORVANE_TRY(members.bind(1, set.id));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, members.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto member, members.get_text(0));
    set.members.push_back(std::move(member));
  }
  return std::optional<StoredSet>(std::move(set));
}

// Every set's (uuid, sort_order).
Result<std::vector<std::pair<std::string, std::int64_t>>, DbError> read_set_orders(Connection& c) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid, sort_order FROM library_sets"));
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, stmt.step());
    if (!more) return out;
    ORVANE_TRY_ASSIGN(auto uuid, stmt.get_text(0));
    ORVANE_TRY_ASSIGN(auto order, stmt.get_i64(1));
    out.emplace_back(std::move(uuid), order);
  }
}

// Brings a recorded member list into the form read_set returns, so the two compare with a plain
// !=: {b, a, a} becomes {a, b}.
std::vector<std::string> sorted_unique(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Binds all texts first and then all numbers, so a statement must number its placeholders that
// way: two texts and two numbers fill ?1, ?2 and then ?3, ?4, wherever they stand in the SQL.
Result<void, DbError> run(Connection& c, std::string_view sql, std::vector<std::string_view> texts,
                          std::vector<std::int64_t> numbers = {}) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare(sql));
  int i = 1;
  for (std::string_view t : texts) ORVANE_TRY(stmt.bind(i++, t));
  for (std::int64_t n : numbers) ORVANE_TRY(stmt.bind(i++, n));
  ORVANE_TRY(stmt.execute());
  return {};
}

// Makes the stored set match target, where null means the set must not exist. current has to be
// what read_set found in the same transaction, since it decides between update and insert.
Result<void, DbError> write_set(Connection& c, const std::string& uuid, const std::optional<StoredSet>& current,
                                const LibrarySetSnap* target) {
  if (!target) {
    if (current) ORVANE_TRY(run(c, "DELETE FROM library_sets WHERE id = ?1", {}, {current->id}));
    // The value is matched too, so the active choice is dropped only when it names this set.
    ORVANE_TRY(run(c, "DELETE FROM app_config WHERE key = ?1 AND value = ?2", {kActiveKey, uuid}));
    return {};
  }
  const std::string key = library::name_key_of(target->name);
  std::int64_t id = 0;
  if (current) {
    id = current->id;
    ORVANE_TRY(run(c, "UPDATE library_sets SET name = ?1, name_key = ?2, sort_order = ?3 WHERE id = ?4",
               {target->name, key}, {target->sort_order, id}));
    // Members are replaced as a whole: the old rows go here and the loop below adds the target's.
    ORVANE_TRY(run(c, "DELETE FROM library_set_members WHERE set_id = ?1", {}, {id}));
  } else {
    // A set that comes back takes the id it had while no other set holds it.
    bool id_free = false;
    if (target->id) {
      ORVANE_TRY_ASSIGN(auto held, c.prepare("SELECT NOT EXISTS(SELECT 1 FROM library_sets WHERE id = ?1)"));
      ORVANE_TRY(held.bind(1, *target->id));
      ORVANE_TRY(held.step());
      ORVANE_TRY_ASSIGN(id_free, held.get_bool(0));
    }
    if (id_free) {
      ORVANE_TRY(run(c, "INSERT INTO library_sets (uuid, name, name_key, sort_order, created_at, id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                 {uuid, target->name, key}, {target->sort_order, now_unix_secs(), *target->id}));
      id = *target->id;
    } else {
      ORVANE_TRY(run(c, "INSERT INTO library_sets (uuid, name, name_key, sort_order, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
                 {uuid, target->name, key}, {target->sort_order, now_unix_secs()}));
      // SQLite keeps this value per connection, so it must be read before another insert on c.
      ORVANE_TRY_ASSIGN(auto last, c.prepare("SELECT last_insert_rowid()"));
      ORVANE_TRY(last.step());
      ORVANE_TRY_ASSIGN(id, last.get_i64(0));
    }
  }
  // The id is looked up by uuid, so a library that no longer exists selects no row and is left out
  // without an error.
  for (const std::string& member : target->members) {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("INSERT OR IGNORE INTO library_set_members (set_id, library_id) "
                                       "SELECT ?1, id FROM libraries WHERE uuid = ?2"));
    ORVANE_TRY(stmt.bind(1, id));
    ORVANE_TRY(stmt.bind(2, std::string_view(member)));
    ORVANE_TRY(stmt.execute());
  }
  // An inactive target leaves the key alone, so whichever set is active now stays so.
  if (target->active) {
    ORVANE_TRY(run(c, "INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)", {kActiveKey, uuid}));
  }
  return {};
}

}  // namespace

Result<bool, std::string> restore_library_set(Db& database, const OpRecord& record, bool undo) {
  const auto* r = std::get_if<LibrarySet>(&record);
  if (!r) return unexpected(std::string("not a library set record"));
  // Undo wants "before" and expects "after"; redo swaps them. Undoing a creation has no "before",
  // so target is null and the set is deleted; undoing a deletion has no "after", so the set must
  // be absent now.
  const LibrarySetSnap* target = undo ? (r->before ? &*r->before : nullptr) : (r->after ? &*r->after : nullptr);
  const LibrarySetSnap* expected = undo ? (r->after ? &*r->after : nullptr) : (r->before ? &*r->before : nullptr);
  if (!r->before && !r->after) return false;
  const std::string uuid = r->before ? r->before->uuid : r->after->uuid;

  auto written = db::with_core_mut(database, [&](Connection& c) -> Result<bool, DbError> {
    // Read, compare and write in one transaction: nobody changes the set between.
    ORVANE_TRY_ASSIGN(auto tx, c.begin(TransactionKind::Deferred));
    ORVANE_TRY_ASSIGN(auto current, read_set(c, uuid));
    // Only name and members decide here; the order has its own rule below. A set present on one
    // side only also declines, before anything is written.
    if (expected && current) {
      if (expected->name != current->name || sorted_unique(expected->members) != current->members) return false;
    } else if (expected || current) {
      return false;
    }
    std::optional<LibrarySetSnap> to_write;
    if (target) {
      to_write = *target;
      if (expected && current) {
        // If the change moved the set from 1 to 3, undo writes 1 only while the stored order is
        // still 3, and declines at 5. If it was 2 on both sides and is 4 now, 4 is kept.
        if (target->sort_order == expected->sort_order) {
          to_write->sort_order = current->sort_order;  // the change did not move it; a later move stands
        } else if (current->sort_order != expected->sort_order) {
          return false;
        }
      }
      // Another set may have taken the name since. Checking by key before the write makes this a
      // declined restore and leaves both sets as they are.
      ORVANE_TRY_ASSIGN(auto taken, c.prepare("SELECT EXISTS(SELECT 1 FROM library_sets WHERE name_key = ?1 AND uuid <> ?2)"));
      const std::string key = library::name_key_of(target->name);
      ORVANE_TRY(taken.bind(1, std::string_view(key)));
      ORVANE_TRY(taken.bind(2, std::string_view(uuid)));
      ORVANE_TRY(taken.step());
      ORVANE_TRY_ASSIGN(bool clash, taken.get_bool(0));
      if (clash) return false;
    }
    ORVANE_TRY(write_set(c, uuid, current, to_write ? &*to_write : nullptr));
    // The other sets' order, each only where it is still what the change left.
    std::vector<infra::database::SetSnapshotEntry> orders;
    for (const auto& [set_uuid, before, after] : r->orders) orders.push_back({set_uuid, before, after});
    // Read after write_set, so the list already includes the restored set with its new order.
    ORVANE_TRY_ASSIGN(auto current_orders, read_set_orders(c));
    for (const auto& kept : infra::database::select_matching_set_entries(orders, undo, current_orders)) {
      // The uuid is ?1 although it comes last in the SQL, because run binds texts before numbers.
      // Undo writes the order from before the change, redo the one after it.
      ORVANE_TRY(run(c, "UPDATE library_sets SET sort_order = ?2 WHERE uuid = ?1", {kept.key},
                 {undo ? kept.first : kept.second}));
    }
    ORVANE_TRY(tx.commit());
    return true;
  });
  if (!written) return unexpected(written.error().display());
  return *written;
}

}  // namespace orvane::domain::mutation
