#pragma once
// The check every tool runs on a handle argument: the text, the store, and,
// when the index changed since, a search handle's re-run (same id, new
// sounds) or a snapshot's refusal. Callers hold the index's rebuild guard.
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/search_settings.h"
#include "mcp/tool_frame.h"
#include "mcp_support/query_evaluation.h"
#include "mcp_support/result_handles.h"
#include "search_index/state.h"

namespace orvane::mcp_support {

struct HandleContext {
  infra::database::Db& db;
  search_index::IndexAccess& index;
  ResultHandleStore& store;
  domain::search::HomeScope home;
  EvaluationSources sources{};  // for re-running a search with an exclusion or tree scope
};

struct CheckedHandle {
  HandleId id{};
  std::vector<FileKey> keys;
  bool revalidated = false;
  HandleKind kind = HandleKind::Search;
};

inline constexpr std::string_view kSnapshotExpired =
    "this result handle is a snapshot and expired because the library index changed; re-run orvane_search or "
    "orvane_similar to get fresh results";

Result<CheckedHandle, mcp::McpError> revalidate_result_handle(HandleContext& ctx, std::string_view text);

// Every match of a search handle's query now, uncapped (for a top-N choice);
// none for a snapshot, whose stored sounds are its population.
Result<std::optional<std::vector<FileKey>>, mcp::McpError> resolve_selection_population(HandleContext& ctx,
                                                                                        std::string_view text);

}  // namespace orvane::mcp_support
