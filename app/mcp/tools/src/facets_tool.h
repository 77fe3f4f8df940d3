#pragma once
// orvane_get_facets: a result handle broken down by UCS category, length,
// sample rate and channels, optionally narrowed by a library scope and by
// tree numbers.
#include <optional>
#include <string>
#include <string_view>

#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "scope_index_refs.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

extern const std::string_view kFacetsDescription;
std::shared_ptr<const json::Json> facets_args_schema();

struct FacetsArgs {
  std::string handle;
  std::optional<std::string> library_scope;
  std::optional<std::vector<ScopeIndexRef>> scope_index;
};
Result<FacetsArgs, std::string> decode_facets_args(const mcp::ArgReader& reader);
mcp::BodyOutcome facets_body(const shell::AppHandle& app, const FacetsArgs& args);

}  // namespace orvane::mcp_tools
