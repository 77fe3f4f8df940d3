#pragma once
// `undo` and `redo`: the single undo step shared with MCP, reverted or applied
// again through the mutation engine, with the command line's reply.
#include <functional>
#include <string_view>

#include "cli/change_runner.h"
#include "cli/cmd_error.h"
#include "cli_tree/tree_change.h"
#include "database/db.h"
#include "domain_mutation/inverse.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"
#include "shell/app_handle.h"

namespace orvane::cli {

// What the verbs need of the program; a null member is a part not there yet.
struct UndoStates {
  bool app = true;
  infra::database::Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  domain::mutation::UndoHistory* history = nullptr;
  // Tells the windows what the undo or redo put back; none: nobody is told.
  std::function<void(const domain::mutation::MutationBroadcastPlan&)> announce;
};

// The program's states, looked up now, announcing through the change events
// every other journalled change takes.
UndoStates program_undo_states(const shell::AppHandle& app);

using tree::mut_error_to_cmd_error;

// The reply {dry_run, operation, recorded, reverted, skipped, undo_available}
// with the operations-log detail "reverted={} skipped={}", or the error. What
// was put back is announced by the outcome's effects.
ChangeOutcome cli_undo_redo(const UndoStates& states, bool dry_run, domain::mutation::UndoDirection direction);

// The runner's descriptor of `undo` or `redo`; the states are looked up anew
// for each request.
ChangeDescriptor undo_redo_descriptor(domain::mutation::UndoDirection direction, std::function<UndoStates()> states);

}  // namespace orvane::cli
