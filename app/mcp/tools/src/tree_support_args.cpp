// Argument readers of the tree tools.
#include "tree_support_args.h"

#include "domain_search/text_util.h"

namespace orvane::mcp_tools {

mcp::McpError decode_failure(std::string_view problem) {
  return mcp::invalid_params(std::string(mcp::kDecodeFailurePrefix) + std::string(problem));
}

std::string trim_text(std::string_view text) {
  return std::string(domain::search::trim_unicode_whitespace(text));
}

}  // namespace orvane::mcp_tools
