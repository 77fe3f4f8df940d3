#pragma once
// The check every tool runs on a handle argument: the text, the store, and,
// when the index changed since, a search handle's re-run (same id, new
// sounds) or a snapshot's refusal. Callers hold the index's rebuild guard.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/search_settings.h"
#include "domain_search/unread_libraries.h"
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
  // Whether tree numbers may be used now (the operation index and AI
  // integration both on); unset reads as off.
  std::function<bool()> op_index_usable;
};

struct CheckedHandle {
  HandleId id{};
  std::vector<FileKey> keys;
  bool revalidated = false;
  HandleKind kind = HandleKind::Search;
  // The handle held sounds of libraries whose catalogue cannot be read now:
  // they are left out of `keys`, and a tool says so (a change counts them
  // among the libraries it could not change).
  std::vector<domain::search::UnreadLibrary> left_out;
};

// A search handle made with tree numbers is not run again once the numbers
// are switched off: the user took them away.
inline constexpr std::string_view kOpIndexHandleDisabled =
    "this handle was created with operation-index numbers (scope_index as a search scope, or "
    "exclude_similar_to.reference_index as exclusion references) but the operation index is now disabled; re-run "
    "the search without those numbers, or ask the user to turn the tree numbers back on — the toggle sits in "
    "the app's settings, on the AI-integration tab, in the operation-index section (its wording follows the app's "
    "display language, so point them at the place rather than quoting a label)";

inline constexpr std::string_view kSnapshotExpired =
    "this result handle is a snapshot and expired because the library index changed; re-run orvane_search or "
    "orvane_similar to get fresh results";

Result<CheckedHandle, mcp::McpError> revalidate_result_handle(HandleContext& ctx, std::string_view text);

// Every match of a search handle's query now, uncapped (for a top-N choice);
// none for a snapshot, whose stored sounds are its population.
Result<std::optional<std::vector<FileKey>>, mcp::McpError> resolve_selection_population(HandleContext& ctx,
                                                                                        std::string_view text);

}  // namespace orvane::mcp_support
