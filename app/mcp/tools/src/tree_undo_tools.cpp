// orvane_undo and orvane_redo: the single undo step shared with the command
// line, taken back or re-applied through the journal.
#include "domain_change_events/mutation_broadcast.h"
#include "domain_mutation/undo_redo.h"
#include "tree_support_state.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {

mcp::BodyOutcome undo_redo_body(const shell::AppHandle& app,
                                domain::mutation::UndoDirection direction) {
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  auto history = shared_undo_history(app);
  // Named as the command line names it, so the assistant can say what it took back.
  const std::string operation = domain::mutation::step_operation(history->current(), false);
  domain::mutation::UndoRedoContext context{**db, **index, *history};
  auto outcome = domain::mutation::undo_redo(context, direction);
  if (!outcome) return unexpected(to_mcp_error(outcome.error()));
  domain::change_events::broadcast_mutation_plan(app, outcome->plan);
  json::Json reply = json::Json::object();
  reply["reverted"] = outcome->reverted;
  reply["skipped"] = outcome->skipped;
  reply["operation"] = operation;
  std::string detail = "reverted=" + std::to_string(outcome->reverted) +
                       " skipped=" + std::to_string(outcome->skipped);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
