#pragma once
// What the tree tools read of the program's shared state, looked up at call
// time (the states appear while the program starts), and the two ways their
// results reach others: the error an assistant receives and the change
// notifications the windows receive.
#include <memory>
#include <string_view>

#include "base/result.h"
#include "database/db.h"
#include "domain_change_events/op_index.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/undo_history.h"
#include "domain_organize/confirm_tokens.h"
#include "domain_organize/mcp_error_map.h"
#include "mcp/tool_frame.h"
#include "mcp_tools/own_registry.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// A state the call cannot go without; its absence is the call's internal error
// naming the missing type.
template <typename T>
Result<std::shared_ptr<T>, mcp::McpError> required_state(const shell::AppHandle& app,
                                                         std::string_view type_name) {
  auto state = app.state().try_get<T>();
  if (!state)
    return unexpected(mcp::internal_error("internal error: state not managed", type_name));
  return state;
}

inline Result<std::shared_ptr<infra::database::Db>, mcp::McpError> required_db(
    const shell::AppHandle& app) {
  return required_state<infra::database::Db>(app, "orvane::infra::database::Db");
}
inline Result<std::shared_ptr<search_index::SearchIndexState>, mcp::McpError> required_index(
    const shell::AppHandle& app) {
  return required_state<search_index::SearchIndexState>(
      app, "orvane::domain::search_state::SearchIndexState");
}

// The one undo step shared with the command line; when set-up registered
// none, a step of the assistant's own (logged once).
std::shared_ptr<domain::mutation::UndoHistory> shared_undo_history(const shell::AppHandle& app);

// What the changing tree tools work on: the catalogue and the index are
// required (their absence is the call's internal error); the undo step and
// the registry of the assistant's creations are the shared ones.
struct TreeToolStates {
  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<search_index::SearchIndexState> index;
  std::shared_ptr<domain::mutation::UndoHistory> history;
  std::shared_ptr<McpOwnRegistry> own;
};
Result<TreeToolStates, mcp::McpError> tree_tool_states(const shell::AppHandle& app);

// The deletion confirm tokens of every connection (a private store when none
// is registered, so a token can still be issued and spent in one process).
std::shared_ptr<domain::organize::ConfirmTokenStore> shared_confirm_tokens(
    const shell::AppHandle& app);

// -32602 for the caller's mistakes, -32603 for ours.
mcp::McpError to_mcp_error(const domain::organize::McpError& error);
inline mcp::McpError to_mcp_error(const domain::mutation::MutError& error) {
  return to_mcp_error(domain::organize::mut_error_to_mcp(error));
}

// "data-changed" for what a change, an undo or a redo touched, then its
// rating events.
void broadcast_change(const shell::AppHandle& app,
                      const domain::mutation::MutationBroadcastPlan& plan);

}  // namespace orvane::mcp_tools
