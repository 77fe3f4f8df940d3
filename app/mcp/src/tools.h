#pragma once
// Tool bodies that are part of this build: the health check and the user rules.
#include <string>
#include <string_view>

#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp {

class McpHandler;

extern const std::string_view kPingDescription;
extern const std::string_view kRulesGetDescription;
extern const std::string_view kRulesUpdateDescription;
extern const std::string_view kRulesContentDescription;

struct RulesUpdateArgs {
  std::string content;
};
Result<RulesUpdateArgs, std::string> decode_rules_update(const ArgReader& reader);

BodyOutcome ping_body(McpHandler& handler);
BodyOutcome rules_get_body(McpHandler& handler);
BodyOutcome rules_update_body(McpHandler& handler, const RulesUpdateArgs& args);

}  // namespace orvane::mcp
