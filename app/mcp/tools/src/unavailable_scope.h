#pragma once
// The libraries a tool's scope or target reaches whose catalogue cannot be
// read now, by the one rule of every face (domain_search/library_reach.h):
// their sounds are left out, so the tool says it left them out rather than
// answer as if they were none, and a change counts them as failed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/db.h"
#include "domain_search/library_reach.h"
#include "domain_search/query_scope.h"

namespace orvane::mcp_tools {

struct UnavailableReach {
  std::uint32_t library_id = 0;
  std::string warning;  // "library #<id> could not be read (<kind>), so its sounds are left out"
  std::string detail;   // the refusal's own text, as a failed write's detail is
};

// The libraries a scope's nodes cover (every library of the active library
// set when `whole`, a search of no node), with the members of the collection
// `collection_id` (its rule's libraries for a smart one).
domain::search::LibraryReach scope_reach(infra::database::Db& db, const std::vector<domain::search::QueryScope>& nodes,
                                         bool whole, std::optional<std::uint32_t> collection_id = std::nullopt);

// Each library of scope_reach whose catalogue is refused, once, in id order.
std::vector<UnavailableReach> unavailable_reach(infra::database::Db& db, const std::vector<domain::search::QueryScope>& nodes,
                                                bool whole, std::optional<std::uint32_t> collection_id = std::nullopt);

}  // namespace orvane::mcp_tools
