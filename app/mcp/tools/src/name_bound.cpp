#include "name_bound.h"

#include "domain_search/text_util.h"

namespace orvane::mcp_tools {

namespace {
constexpr std::size_t kMaxNameChars = 256;
}  // namespace

Result<void, mcp::McpError> refuse_too_long_name(std::string_view name) {
  if (domain::search::count_scalar_values(name) > kMaxNameChars) {
    return unexpected(mcp::invalid_params("name is too long (max 256 characters)"));
  }
  return {};
}

}  // namespace orvane::mcp_tools
