#pragma once
// The smart collection tools' bodies: create from axes, create from the
// window's current search, and update (a patch or a full rebuild).
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"
#include "smart_args.h"

namespace orvane::mcp_tools {

mcp::BodyOutcome smart_create_body(const shell::AppHandle& app, const SmartCreateArgs& args);
mcp::BodyOutcome smart_create_from_search_body(const shell::AppHandle& app, const SmartFromSearchArgs& args);
mcp::BodyOutcome smart_update_body(const shell::AppHandle& app, const SmartUpdateArgs& args);

}  // namespace orvane::mcp_tools
