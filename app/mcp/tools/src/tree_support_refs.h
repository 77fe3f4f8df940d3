#pragma once
// Operation-index references as the assistant's tools answer them: the
// refusal texts of the index's error codes.
#include <string>
#include <string_view>

namespace orvane::mcp_tools {

inline constexpr std::string_view kOpIndexDisabledText =
    "op-index-disabled: the operation index (the numbers shown next to libraries, tags and "
    "collections in the app) "
    "is off, so no collection can be addressed by number right now. Ask the user to open the app's "
    "settings, go to "
    "the AI integration settings, and turn on the operation index; then retry. Describe it as "
    "\"the setting that "
    "shows numbers next to the tree items\" rather than quoting an exact label. You cannot change "
    "this setting "
    "from MCP. Note that turning it off and on again re-assigns the numbers, so any number you "
    "remembered from "
    "before must be re-read.";

// The message for an error code of resolve_op_index_ref.
std::string op_index_error_message(std::string_view code);

}  // namespace orvane::mcp_tools
