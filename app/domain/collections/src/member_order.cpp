/*
 * Reads and rewrites the order of one list's members in list_items, and reduces an order to a
 * 16-digit hex string. Reading sorts by position first, and writing replaces only the positions,
 * so what is written comes back in the same order. Equal orders give equal fingerprints.
 */
#include "domain_collections/member_order.h"

#include <fmt/format.h>
#include "base/result.h"


namespace orvane::domain::collections {

Result<std::vector<MemberKey>, DbError> read_member_order(Connection& c, std::uint32_t list_id) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT library_id, file_id FROM list_items WHERE list_id = ?1 "
                                     "ORDER BY position, added_at, file_id"));
  ORVANE_TRY(stmt.bind(1, std::int64_t{list_id}));
  std::vector<MemberKey> keys;
  for (;;) {
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) break;
    ORVANE_TRY_ASSIGN(auto library, stmt.get_u32(0));
    ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(1));
    keys.emplace_back(library, file);
  }
  return keys;
}

// Opens no transaction, so the caller has to hold one if the new order must land whole. A key with
// no row in the list changes nothing.
Result<void, DbError> write_member_order(Connection& c, std::uint32_t list_id, const std::vector<MemberKey>& order) {
  ORVANE_TRY_ASSIGN(auto update, c.prepare("UPDATE list_items SET position = ?4 WHERE list_id = ?1 "
                                       "AND library_id = ?2 AND file_id = ?3"));
  std::int64_t position = 0;
  for (const auto& [library, file] : order) {
    // Counting starts at one step, not zero: the third key gets 3 * kMemberPositionStep.
    position += kMemberPositionStep;
    update.reset();
    ORVANE_TRY(update.bind(1, std::int64_t{list_id}));
    ORVANE_TRY(update.bind(2, std::int64_t{library}));
    ORVANE_TRY(update.bind(3, std::int64_t{file}));
    ORVANE_TRY(update.bind(4, position));
    ORVANE_TRY(update.execute());
  }
  return {};
}

std::string member_order_fingerprint(const std::vector<MemberKey>& order) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto feed = [&](std::string_view text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 0x100000001b3ULL;
    }
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Separators keep neighbouring numbers apart: (1, 23) feeds "1:23", while (12, 3) feeds
    // "12:3".
    if (i > 0) feed(",");
    feed(fmt::format("{}:{}", order[i].first, order[i].second));
  }
  return fmt::format("{:016x}", hash);
}

}  // namespace orvane::domain::collections
