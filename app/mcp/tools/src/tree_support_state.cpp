// Shared state look-ups of the tree tools.
#include "tree_support_state.h"

#include <mutex>

#include "base/logging.h"
#include "domain_change_events/mutation_broadcast.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;

// Looks up, at call time, the state the tree tools share. A missing database or index ends the
// call with that state's error, the database being tried first, while the undo history and the
// confirm tokens fall back to a static object of this process. The last two functions pass errors
// and change plans outward.
Result<TreeToolStates, mcp::McpError> tree_tool_states(const shell::AppHandle& app) {
  TreeToolStates s;
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  s.db = std::move(*db);
  s.index = std::move(*index);
  s.history = shared_undo_history(app);
  s.own = shared_own_registry(app);
  return s;
}

std::shared_ptr<domain::mutation::UndoHistory> shared_undo_history(const shell::AppHandle& app) {
  if (auto shared = app.state().try_get<domain::mutation::UndoHistory>()) return shared;
  static std::once_flag logged;
  std::call_once(logged, [] {
    logging::warn(
        "orvane::mcp::tools",
        "MCP: 共有の Undo 履歴が managed state に無い (MCP 専用で継続、CLI とは共有されない)");
  });
  // Built by the first call that finds no registered history and reused by later ones, so an undo
  // can find what an earlier call recorded here. A registered history is tried first on every
  // call.
  static const auto own = std::make_shared<domain::mutation::UndoHistory>();
  return own;
}

std::shared_ptr<domain::organize::ConfirmTokenStore> shared_confirm_tokens(
    const shell::AppHandle& app) {
  if (auto shared = app.state().try_get<domain::organize::ConfirmTokenStore>()) return shared;
  static const auto own = std::make_shared<domain::organize::ConfirmTokenStore>();
  return own;
}

mcp::McpError to_mcp_error(const domain::organize::McpError& error) {
  return mcp::McpError{error.code, error.message, error.data};
}

void broadcast_change(const shell::AppHandle& app,
                      const domain::mutation::MutationBroadcastPlan& plan) {
  ce::broadcast_mutation_plan(app, plan);
}

}  // namespace orvane::mcp_tools
