#pragma once
// The refusal of a collection or folder id the assistant's records do not
// hold. An id no node has now (the assistant deleted it) is told so and
// pointed at the listing, so it is not mistaken for a node the assistant may
// not touch.
#include <cstdint>
#include <string_view>

#include "database/db.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

// What the id was meant to name.
enum class NodeWord { Collection, Folder, CollectionOrFolder };

// The missing-node text when no node of `word` has `id`, else `not_own`
// (the caller's own refusal of a node that exists but is not the
// assistant's). A catalogue that cannot be read answers an internal error.
mcp::McpError refuse_unrecorded_node(infra::database::Db& db, NodeWord word, std::uint32_t id,
                                     std::string_view not_own);

}  // namespace orvane::mcp_tools
