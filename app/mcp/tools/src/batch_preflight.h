#pragma once
// Before the first op of a batch runs, every op's references are looked up
// as its tool would look them up: tag numbers and ids, result handles and
// their selection, the target collection. A bad reference in a later op so
// ends the call with that op's own refusal while nothing has been changed,
// rather than after earlier ops were applied and taken back.
#include <vector>

#include "base/result.h"
#include "batch_ops.h"
#include "mcp/tool_frame.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// The first op whose references do not resolve gives the call's error,
// unchanged. Reads only.
Result<void, mcp::McpError> resolve_batch_ops(const shell::AppHandle& app, const std::vector<ValidatedBatchOp>& ops);

}  // namespace orvane::mcp_tools
