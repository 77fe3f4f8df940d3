// Argument readers of the tree tools.
#include "tree_support_args.h"

#include "domain_search/text_util.h"

namespace orvane::mcp_tools {

Result<bool, std::string> bool_with_default(const json::Json* arguments, std::string_view name,
                                            bool fallback) {
  if (!arguments || !arguments->is_object()) return fallback;
  auto it = arguments->find(std::string(name));
  if (it == arguments->end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  // The same words ArgReader uses for a value of the wrong type.
  json::Json probe = json::Json::object();
  probe[std::string(name)] = *it;
  mcp::ArgReader reader(&probe);
  auto read = reader.optional_bool(name);
  if (!read) return unexpected(read.error());
  return unexpected(std::string("invalid type: null, expected a boolean"));
}

mcp::McpError decode_failure(std::string_view problem) {
  return mcp::invalid_params(std::string(mcp::kDecodeFailurePrefix) + std::string(problem));
}

std::string trim_text(std::string_view text) {
  return std::string(domain::search::trim_unicode_whitespace(text));
}

}  // namespace orvane::mcp_tools
