#pragma once
// The members of a collection as the tools read them: a plain collection's
// items in display order, a smart collection's rule evaluated now, its
// matches in index order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/errors.h"
#include "mcp/tool_frame.h"
#include "mcp_support/search_query.h"
#include "search_states.h"

namespace orvane::mcp_tools {

// A collection's row as it is now: none when no plain or smart collection has the id.
struct CollectionRow {
  std::string uuid;
  bool smart = false;
};
Result<std::optional<CollectionRow>, infra::database::DbError> collection_row(
    infra::database::Db& db, std::uint32_t id);

Result<std::vector<mcp_support::FileKey>, mcp::McpError> plain_members(SearchStates& states,
                                                                       std::uint32_t id,
                                                                       std::string_view failure);
Result<std::vector<mcp_support::FileKey>, mcp::McpError> smart_members(SearchStates& states,
                                                                       const std::string& uuid);

}  // namespace orvane::mcp_tools
