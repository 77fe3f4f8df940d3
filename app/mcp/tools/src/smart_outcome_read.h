#pragma once
// What one smart collection selects now, for the assistant's tools, by the
// search domain's one evaluation of every face; and what a tool says of one
// that selects nothing because its rule cannot be read or names a library,
// folder or tag that no longer exists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/query_scope.h"
#include "domain_search/smart_members.h"
#include "domain_search/union_cache.h"
#include "mcp/tool_frame.h"
#include "search_index/state.h"

namespace orvane::mcp_tools {

// The status beside a smart collection whose references are gone.
inline constexpr std::string_view kReferencesMissing = "references_missing";

// Errors: the database's or index's text. Evaluated at the wall clock.
Result<domain::search::SmartOutcome, std::string> read_smart_outcome(infra::database::Db& db,
                                                                    search_index::SearchIndexState& index,
                                                                    std::string_view uuid);

// -32602 for a smart collection named as a target or scope that selects
// nothing of its own fault, so that nothing is done through it; none for one
// that selects (or is gone, which its resolution reports) or an evaluation
// that failed (the tool's own reading reports it).
std::optional<mcp::McpError> unusable_smart_refusal(infra::database::Db& db, search_index::SearchIndexState& index,
                                                    std::string_view uuid);

// The warnings of a scope whose collection-tree folders hold smart
// collections that select nothing of their own fault: the folder stands for
// the others, and says which it left out, in the command line's words.
// `cache` (none: not used) holds the folders' unions of `epoch`: a folder
// whose union left nothing out is not walked again.
std::vector<std::string> folder_scope_warnings(infra::database::Db& db, search_index::SearchIndexState& index,
                                               const std::vector<domain::search::QueryScope>& nodes,
                                               domain::search::UnionCache* cache, std::uint64_t epoch);

}  // namespace orvane::mcp_tools
