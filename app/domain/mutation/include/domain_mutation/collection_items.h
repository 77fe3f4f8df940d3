#pragma once
// The routines every change of a collection's members goes through: the
// guards that refuse an edit (replaced, locked or smart collection), the
// capped append of members and the checked rewrite of their order. Members
// are spaced 1024 apart so a later insertion rarely renumbers.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/db.h"
#include "database/errors.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/restore_primitives.h"

namespace orvane::domain::mutation {

using infra::database::Connection;

inline constexpr std::uint32_t kCollectionMemberCap = 20000;

// Guards on the caller's connection. Without an expected uuid the first passes.
[[nodiscard]] Result<void, DbError> check_collection_uuid_unchanged(Connection& core, std::uint32_t list_id,
                                                                    const std::optional<std::string>& expected_uuid);
[[nodiscard]] Result<void, DbError> check_collection_unlocked(Connection& core, std::uint32_t list_id);
[[nodiscard]] Result<void, DbError> check_not_smart_collection(Connection& core, std::uint32_t list_id);

// The keys in order without members and without repetitions.
std::vector<ItemKey> new_unique_item_keys(const std::vector<ItemKey>& keys, const std::set<ItemKey>& existing);

// Appends `keys` at highest + 1024, + 2048, ... inside the caller's
// transaction; rows inserted. A scratch key (library 0) refuses the whole call.
[[nodiscard]] Result<std::uint32_t, DbError> append_collection_items(Connection& core, std::uint32_t list_id,
                                                                     const std::vector<ItemKey>& keys,
                                                                     std::int64_t highest, std::int64_t added_at);

struct AddOutcome {
  std::uint32_t added = 0;
  std::uint32_t total = 0;       // members after the add
  bool limit_exceeded = false;   // the cap left some new keys out
};
// The guarded add within the cap of 20000 members: all or nothing.
[[nodiscard]] Result<AddOutcome, DbError> add_collection_items_checked(infra::database::Db& db,
                                                                       std::uint32_t list_id,
                                                                       const std::vector<ItemKey>& keys,
                                                                       const std::optional<std::string>& expected_uuid);

// Position and time of addition of the keys that are members, in key order.
[[nodiscard]] Result<std::vector<CollectionItemSnapshot>, DbError> read_item_positions(
    infra::database::Db& db, std::uint32_t list_id, const std::vector<ItemKey>& keys);

// Rewrites the order: `keys` first, the other members after them in their
// current order, at 1024, 2048, ... Refuses a replaced, locked or smart
// collection, a pin, a changed order (`expected_hash`), a key that is no
// member and a repeated key. Members written.
[[nodiscard]] Result<std::uint32_t, DbError> write_item_order(infra::database::Db& db, std::uint32_t list_id,
                                                              const std::optional<std::string>& expected_uuid,
                                                              const std::optional<std::string>& expected_hash,
                                                              const std::vector<ItemKey>& keys);

}  // namespace orvane::domain::mutation
