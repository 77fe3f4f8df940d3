#pragma once
// The assistant's aggregate views: library statistics, tag statistics and the
// UCS vocabulary with holdings. Nothing here names a library, tag or file.
#include <string_view>

#include "mcp/handler.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

extern const std::string_view kLibraryStatsDescription;
extern const std::string_view kTagStatsDescription;
extern const std::string_view kVocabUcsDescription;

mcp::BodyOutcome library_stats_body(const shell::AppHandle& app, mcp::McpHandler& handler);
mcp::BodyOutcome tag_stats_body(const shell::AppHandle& app);
mcp::BodyOutcome vocab_ucs_body(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
