#pragma once
// Which tag ids an assistant may use: tags it created in this run, and the
// UCS tags (the top-level tag UCS, its official categories and their
// official subcategories).
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "mcp/tool_frame.h"
#include "mcp_support/own_records.h"
#include "search_index/tag_index.h"

namespace orvane::mcp_support {

bool is_ucs_tag(const search_index::TagIndex& tags, std::uint32_t tag_id);

// The refusal of ids no tag has: a tag the assistant deleted is not to be
// mistaken for a tag it may not use.
mcp::McpError missing_tag_ids(const std::vector<std::uint32_t>& ids);

// Ids no tag has are refused as missing before any other id is refused as
// not the assistant's.
Result<void, mcp::McpError> check_tag_ids_usable(OwnRecords& own, const search_index::TagIndex& tags,
                                                 const std::vector<std::uint32_t>& ids);

}  // namespace orvane::mcp_support
