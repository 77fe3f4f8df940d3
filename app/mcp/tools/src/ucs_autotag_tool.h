#pragma once
// orvane_ucs_autotag: UCS auto-tagging of whole libraries as one undo step,
// the search index brought up to date afterwards.
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/strict_json.h"
#include "arg_table.h"
#include "mcp/catalog.h"
#include "scope_index_refs.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

struct UcsAutotagArgs {
  std::optional<std::vector<ScopeIndexRef>> scope_index;  // none: every library
};

extern const std::string_view kUcsAutotagDescription;
// The arguments, from which the schema and the decoder are made.
const ArgTable<UcsAutotagArgs>& ucs_autotag_args();
// The route: the frame counts the change and records the call, but takes no
// gate; the body holds the gate's shared side so reading tools keep
// answering through a long run, and one run at a time keeps changes apart.
mcp::ToolRoute ucs_autotag_route(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
