// Refusal texts of operation-index references.
#include "tree_support_refs.h"

#include "domain_change_events/op_index.h"

namespace orvane::mcp_tools {

std::string op_index_error_message(std::string_view code) {
  namespace ce = domain::change_events;
  if (code == ce::kOpIndexDisabled) return std::string(kOpIndexDisabledText);
  if (code == ce::kOpIndexNotFound)
    return "op-index-not-found: that number does not point at any node right now. Ask the user to "
           "read the number "
           "off the screen again (a node may have been deleted in the app), and never invent a "
           "number.";
  return "op-index-unavailable: the operation index could not be read just now. This is not a "
         "wrong number - "
         "retry once, and if it keeps failing ask the user to check that the operation index is on "
         "in the app "
         "settings.";
}

}  // namespace orvane::mcp_tools
