/*
 * Turns the domain's verdict on a name's length into an invalid-params error carrying the domain's
 * own message.
 */
#include "name_bound.h"

#include "domain_mutation/node_name_limit.h"

namespace orvane::mcp_tools {

Result<void, mcp::McpError> refuse_too_long_name(std::string_view name) {
  if (auto limit = domain::mutation::validate_node_name_length(name); !limit) {
    return unexpected(mcp::invalid_params(std::string(limit.error().message)));
  }
  return {};
}

}  // namespace orvane::mcp_tools
