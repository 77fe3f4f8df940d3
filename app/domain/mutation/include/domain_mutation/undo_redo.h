#pragma once
// Undo and redo of the single undo step shared by the command line and MCP.
// Every record is handed to the inverse application in turn (undo: last
// first; redo: first first) while the journal says "undoing" / "redoing" and
// holds the part of each record about to change, so a crash at any point is
// settled at the next start. A record that fails is compensated at once.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/inverse.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

struct UndoRedoContext {
  infra::database::Db& db;
  search_index::SearchIndexState& index;
  UndoHistory& history;
};

struct UndoRedoOutcome {
  std::uint32_t reverted = 0;
  std::uint32_t skipped = 0;
  MutationBroadcastPlan plan;
};

// Refusals (NotFound): "undo-nothing", "undo-already-undone", "redo-nothing".
// Failures: the failing record's error (kind Partial when part of it may
// remain and it names no input), or Internal / Partial
// "undo-journal-write-failed (the undo/redo was rolled back)".
[[nodiscard]] Result<UndoRedoOutcome, MutError> undo_redo(UndoRedoContext& context, UndoDirection direction);

// "1 rating change, 2 tag changes" for the step the command line shows.
struct StepCounts {
  std::uint64_t ratings = 0;
  std::uint64_t tags = 0;
  std::uint64_t collection_items = 0;
  std::uint64_t tree = 0;
  std::uint64_t total() const { return ratings + tags + collection_items + tree; }
};
StepCounts count_step_changes(const std::vector<OpRecord>& records);
std::string op_kind_label(const StepCounts& counts);

// What the step was, for the reply of an undo or redo: the command line's own
// line for a change it made (`with_command_line`; the assistant, which is
// told no path, is given "a change made on the command line (<counts>)"), and
// "a change made through MCP (<counts>)" for the assistant's.
std::string step_operation(const UndoHistory::Step& step, bool with_command_line);

}  // namespace orvane::domain::mutation
