#pragma once
// The Scratch tab as a source of seeds and references: its # numbers mapped
// to items (their embeddings: domain::scratch::ScratchStoreSeeds).
#include <cstdint>
#include <memory>
#include <vector>

#include "domain_scratch/scratch_store.h"
#include "mcp/tool_frame.h"
#include "mcp_support/search_query.h"

namespace orvane::mcp_tools {

// One (0, item id) per 1-based # number, in the order given.
Result<std::vector<mcp_support::FileKey>, mcp::McpError> resolve_scratch_seeds(
    domain::scratch::ScratchStore* store, const std::vector<std::uint32_t>& numbers);

}  // namespace orvane::mcp_tools
