#pragma once
// What adding and removing a collection's members look up before anything is
// written, shared by the single tools and the batch so both refuse alike.
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "mcp/tool_frame.h"
#include "mcp_support/selection_order.h"
#include "search_states.h"

namespace orvane::mcp_tools {

inline constexpr std::string_view kScratchInHandle =
    "this result handle contains sounds from the Scratch tab, which are temporary copies kept outside the user's "
    "library and therefore cannot be put into a collection (the app disables \"add to collection\" for them too). "
    "Narrow the handle down to library files first, or ask the user to register those sounds into a library";

// The lock is checked before anything is journalled, so a locked collection
// reached by its number is refused with the same words as one reached by id.
Result<void, mcp::McpError> refuse_locked(infra::database::Db& db, std::uint32_t list_id);

// The handle's sounds as the selection orders and cuts them; those of a
// library whose catalogue cannot be read now are left out and that library
// is put in `left_out` (when given).
Result<std::vector<mcp_support::SelectedFile>, mcp::McpError> handle_selection(
    SearchStates& states, const std::string& handle, const mcp_support::Selection& selection,
    std::vector<domain::search::UnreadLibrary>* left_out = nullptr);
// The same, refused whole when one of them is a Scratch sound.
Result<std::vector<mcp_support::SelectedFile>, mcp::McpError> items_to_add(
    SearchStates& states, const std::string& handle, const mcp_support::Selection& selection,
    std::vector<domain::search::UnreadLibrary>* left_out = nullptr);

}  // namespace orvane::mcp_tools
