/*
 * Turns an item count above its bound into an error; a count equal to the bound still passes.
 */
#include "mcp/list_bounds.h"

#include <string>

namespace orvane::mcp {

std::optional<McpError> over_list_bound(std::string_view field, std::size_t given, std::size_t bound) {
  if (given <= bound) return std::nullopt;
  // The text promises that nothing was changed, so this check has to run before any item is
  // applied.
  return invalid_params("too many items in " + std::string(field) + ": " + std::to_string(given) +
                        " given, at most " + std::to_string(bound) +
                        " in one call. Nothing was changed; split the work over several calls.");
}

}  // namespace orvane::mcp
