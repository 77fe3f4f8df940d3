#pragma once
// orvane_rating_set: one rating on every sound of a result handle, of a
// collection the assistant created or under tree nodes named by their badge
// numbers, as one undo step.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arg_table.h"
#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "scope_index_refs.h"
#include "shell/app_handle.h"
#include "target_files.h"

namespace orvane::mcp_tools {

extern const std::string_view kRatingSetDescription;

struct RatingSetArgs {
  std::uint8_t rating = 0;
  std::optional<std::string> result_handle;
  std::optional<std::uint32_t> collection_id;
  std::vector<ScopeIndexRef> scope_index;  // none or [] : not a target
  std::optional<std::uint32_t> take_top;
  std::optional<std::string> order_by;
  std::optional<std::string> order;
};
// The arguments, from which the schema and the decoder are made.
const ArgTable<RatingSetArgs>& rating_set_args();
// Every indexed sound under the nodes as they are now, in row order, then
// ordered and cut by the selection. The caller holds the rebuild lock, so the
// rows stay those sounds until the ratings are patched.
Result<ChosenFiles, mcp::McpError> choose_scope_files(SearchStates& states,
                                                      const std::vector<domain::search::QueryScope>& nodes,
                                                      const mcp_support::Selection& selection, std::string_view failure);
mcp::BodyOutcome rating_set_body(const shell::AppHandle& app, mcp::McpHandler& handler, const RatingSetArgs& args);

}  // namespace orvane::mcp_tools
