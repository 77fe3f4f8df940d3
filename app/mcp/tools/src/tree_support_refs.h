/*
 * Holds the fixed texts and short codes that answer a failed reference to an operation-index
 * number, and declares the function that picks the answer for an error code. Two of the texts add
 * advice for the assistant after their code, and the other three are bare codes.
 */
#pragma once
// Operation-index references as the assistant's tools answer them: the
// refusal texts of the index's error codes.
#include <string>
#include <string_view>

namespace orvane::mcp_tools {

// Whoever wants this advice in a reply must use it directly, since op_index_error_message passes
// the disabled code on without it.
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

// This code and the next reach the client unchanged, so their spelling is part of the reply.
inline constexpr std::string_view kOpIndexInvalidTree = "op-index-invalid-tree";
inline constexpr std::string_view kScopeSmartUnsupported = "scope-smart-unsupported";
inline constexpr std::string_view kOpIndexError = "op-index-error";
// Replaces the bare not-found code in op_index_error_message.
inline constexpr std::string_view kOpIndexNotFoundText =
    "op-index-not-found: no item has that number in this tree. Use exactly the number the user reads off the tree "
    "badge - never construct one yourself: the hierarchical \"1-01\" form is used only by library SUBFOLDERS and "
    "by TAG descendants; libraries, organizing folders, collections, smart collections and collection folders keep "
    "a single flat number even when nested inside a folder. Ask the user to re-read the badge (numbers are also "
    "re-assigned after an app restart)";

// The message for an error code of an operation-index resolution.
std::string op_index_error_message(std::string_view code);

}  // namespace orvane::mcp_tools
