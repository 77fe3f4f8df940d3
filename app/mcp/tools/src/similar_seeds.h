#pragma once
// The seeds of a many-seed similarity search: the members of its source in
// display order (a collection the assistant made, one the user points at by
// number, or a system collection), and the ones the selection picks: every
// member, the members at given positions, or the members that match search
// conditions now.
#include <cstdint>
#include <string>
#include <vector>

#include "collection_system.h"
#include "mcp/tool_frame.h"
#include "mcp_support/search_query.h"
#include "mcp_support/similarity_support.h"
#include "search_states.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct SeedSource {
  enum class Kind { OwnCollection, System, NumberedCollection };
  Kind kind = Kind::OwnCollection;
  std::uint32_t list_id = 0;  // OwnCollection, NumberedCollection
  SystemCollection system = SystemCollection::Scratch;
  bool smart = false;
  std::string uuid;  // a smart collection's (its rules are evaluated by uuid)
};

enum class SeedMode { AllItems, Positions, Conditions };

struct SeedRequest {
  SeedSource source;
  SeedMode mode = SeedMode::AllItems;
  std::vector<std::uint32_t> positions;  // 1-based, Positions
  mcp_support::McpSearchQuery conditions;  // Conditions; its library scope is ignored
  domain::search::HomeScope home;
};

struct SeedSelection {
  std::vector<mcp_support::FileKey> seeds;  // in selection order
  mcp_support::MemberSet members;           // every member of the source
};

// The source's members in display order; a smart collection's are the files
// its rules match now, in index order. An own collection must still be the
// row the assistant made.
Result<std::vector<mcp_support::FileKey>, mcp::McpError> seed_source_members(const shell::AppHandle& app,
                                                                            SearchStates& states,
                                                                            const SeedSource& source);

// Errors of the source (gone, empty, unreadable) are answered unchanged;
// a failed condition evaluation is -32603 "collection similar failed".
Result<SeedSelection, mcp::McpError> resolve_similar_seeds(const shell::AppHandle& app, SearchStates& states,
                                                           const SeedRequest& request);

}  // namespace orvane::mcp_tools
