#pragma once
// orvane_get_facets: a result handle broken down by UCS category, length,
// sample rate and channels, optionally narrowed by a library scope and by
// tree numbers.
#include <optional>
#include <string>
#include <string_view>

#include "arg_table.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "scope_index_refs.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

extern const std::string_view kFacetsDescription;

struct FacetsArgs {
  std::string handle;
  std::optional<std::string> library_scope;
  std::optional<std::vector<ScopeIndexRef>> scope_index;
};
// The arguments, from which the schema and the decoder are made.
const ArgTable<FacetsArgs>& facets_args();
mcp::BodyOutcome facets_body(const shell::AppHandle& app, const FacetsArgs& args);

}  // namespace orvane::mcp_tools
