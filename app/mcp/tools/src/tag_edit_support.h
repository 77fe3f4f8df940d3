#pragma once
// What the tag editing tools share: the states they change, the check that a
// tag id is one the assistant created in this run and still the same tag,
// and the index's rebuild lock held for the length of a change.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "tree_support_state.h"
#include "database/db.h"
#include "domain_mutation/undo_history.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"
#include "mcp_tools/own_registry.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

extern const std::string_view kNotOwnTag;
extern const std::string_view kOwnTagGone;

using TagEditStates = TreeToolStates;
inline Result<TagEditStates, mcp::McpError> tag_edit_states(const shell::AppHandle& app) {
  return tree_tool_states(app);
}

// The rebuild lock, or the tool's internal error (`failure`) when poisoned.
using RebuildGuard = std::optional<PoisonableMutex<int>::Guard>;
Result<RebuildGuard, mcp::McpError> hold_rebuild_lock(search_index::SearchIndexState& index,
                                                       std::string_view failure);

// The uuid of tag `id` when the assistant created it in this run and the row
// still carries the uuid it was created with. A recorded tag that is gone or
// replaced is forgotten; an id no tag has is refused as missing, not as
// another's.
Result<std::string, mcp::McpError> verify_own_tag(McpOwnRegistry& own, infra::database::Db& db,
                                                  std::uint32_t id);

// Refuses an id no tag has with the missing-tag text; any tag passes.
Result<void, mcp::McpError> refuse_missing_tag(infra::database::Db& db, std::uint32_t id);

// Whether the assistant may name tag `id` in a refusal: its own tag or one of
// the UCS vocabulary. A poisoned index answers `failure`.
Result<bool, mcp::McpError> tag_may_be_revealed(McpOwnRegistry& own,
                                                search_index::SearchIndexState& index,
                                                std::uint32_t id, std::string_view failure);

// "tags" to every window.
void broadcast_tags_changed(const shell::AppHandle& app);

// {"ok":true} with the activity detail.
mcp::BodyReply ok_reply(std::string detail);

// "None" or "Some(n)", as the activity details write optional numbers.
std::string optional_number_text(const std::optional<std::uint32_t>& value);

}  // namespace orvane::mcp_tools
