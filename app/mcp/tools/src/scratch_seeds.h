#pragma once
// The Scratch tab as a source of seeds and references: its # numbers mapped
// to items, and the items' stored embeddings for the similarity search.
#include <cstdint>
#include <memory>
#include <vector>

#include "domain_scratch/scratch_store.h"
#include "domain_similarity/seed_search.h"
#include "mcp/tool_frame.h"
#include "mcp_support/search_query.h"

namespace orvane::mcp_tools {

class ScratchStoreSeeds final : public domain::similarity::ScratchSeeds {
 public:
  explicit ScratchStoreSeeds(std::shared_ptr<domain::scratch::ScratchStore> store) : store_(std::move(store)) {}
  Result<std::optional<std::vector<std::byte>>, std::string> stored_embedding(std::uint32_t item_id) override;
  Result<bool, std::string> item_exists(std::uint32_t item_id) override;

 private:
  std::shared_ptr<domain::scratch::ScratchStore> store_;
};

// One (0, item id) per 1-based # number, in the order given.
Result<std::vector<mcp_support::FileKey>, mcp::McpError> resolve_scratch_seeds(
    domain::scratch::ScratchStore* store, const std::vector<std::uint32_t>& numbers);

}  // namespace orvane::mcp_tools
