#pragma once
// A plain collection's member order: how it is read, written back and
// fingerprinted. One definition, so a fingerprint the front-end got from one
// command matches the check of every other.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"

namespace orvane::domain::collections {

using infra::database::Connection;
using infra::database::DbError;

// (library id, file id); file ids are SQLite row ids and use all 64 bits.
using MemberKey = std::pair<std::uint32_t, std::int64_t>;

// Members are spaced this far apart so a later insertion rarely renumbers.
inline constexpr std::int64_t kMemberPositionStep = 1024;

// The members in display order (position, then time added, then file id).
[[nodiscard]] Result<std::vector<MemberKey>, DbError> read_member_order(Connection& core, std::uint32_t list_id);
// Gives the members of `order` the positions 1024, 2048, ... in that order.
[[nodiscard]] Result<void, DbError> write_member_order(Connection& core, std::uint32_t list_id,
                                                       const std::vector<MemberKey>& order);
// 16 hex digits (FNV-1a over "lib:file,lib:file,...").
std::string member_order_fingerprint(const std::vector<MemberKey>& order);

}  // namespace orvane::domain::collections
