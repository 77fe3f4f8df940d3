// Refusal texts of operation-index references.
#include "tree_support_refs.h"

#include "domain_change_events/op_index.h"

namespace orvane::mcp_tools {

std::string op_index_error_message(std::string_view code) {
  namespace ce = domain::change_events;
  // The named codes pass as they are; the not-found text says what a number
  // looks like. Anything else (a poisoned state, a failed read) keeps its
  // details in the log and reaches the client as "op-index-error".
  if (code == ce::kOpIndexNotFound) return std::string(kOpIndexNotFoundText);
  if (code == ce::kOpIndexDisabled || code == kOpIndexInvalidTree || code == kScopeSmartUnsupported)
    return std::string(code);
  return std::string(kOpIndexError);
}

}  // namespace orvane::mcp_tools
