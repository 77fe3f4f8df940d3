#pragma once
// The libraries a tool's scope or target reaches whose catalogue cannot be
// read now: their sounds are not in the index, so the tool says it left them
// out rather than answer as if they were none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/db.h"
#include "domain_search/query_scope.h"

namespace orvane::mcp_tools {

struct UnavailableReach {
  std::uint32_t library_id = 0;
  std::string warning;  // "library #<id> could not be read (<kind>), so its sounds are left out"
};

// Over a scope's nodes (every library when `whole`) and over the members of
// the collection `collection_id` (every library for a smart one): each
// library reached whose catalogue is refused, once, in id order.
std::vector<UnavailableReach> unavailable_reach(infra::database::Db& db, const std::vector<domain::search::QueryScope>& nodes,
                                                bool whole, std::optional<std::uint32_t> collection_id = std::nullopt);

}  // namespace orvane::mcp_tools
