// Several journalled changes as one undo step, taken back together on failure.
#include "batch_composed_change.h"

#include "base/logging.h"
#include "domain_mutation/undo_redo.h"

namespace orvane::mcp_tools {

namespace mut = domain::mutation;

// The step held by the history at construction is copied into previous_, so the object must be
// made before the first part runs; roll_back and commit both go back to that copy.
ComposedChange::ComposedChange(infra::database::Db& db, search_index::SearchIndexState& index,
                               mut::UndoHistory& history)
    : db_(db), index_(index), history_(history), previous_(history.current()) {}

void ComposedChange::begin_part() { part_generation_ = history_.current().generation; }

void ComposedChange::end_part() {
  auto step = history_.current();
  // A part that changed nothing left the step as it was.
  if (step.generation == part_generation_ || !step.exists || step.undone || step.records.empty()) return;
  parts_.push_back(std::move(step.records));
}

bool ComposedChange::roll_back() {
  bool complete = true;
  std::vector<mut::OpRecord> all;
  std::uint64_t generation = 0;
  for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) {
    all.insert(all.end(), it->begin(), it->end());
    // undo_redo works on the history it is handed, so each part is made the current step before it
    // is undone.
    history_.set(*it);
    mut::UndoRedoContext context{db_, index_, history_};
    auto undone = mut::undo_redo(context, mut::UndoDirection::Undo);
    if (!undone) {
      // The logged step is the part's zero-based place in parts_: with three parts, the first one
      // undone gives 3 - 1 = 2.
      logging::record(logging::Level::Error, "orvane::domain::mutation::batch_run", "batch: 補償 (ロールバック) に失敗",
                      logging::Fields{{"step", std::to_string(std::distance(it, parts_.rend()) - 1)},
                                      {"error", undone.error().debug()}});
      complete = false;
      // Earlier parts are still undone after a failure; only the final state of the history
      // differs.
      continue;
    }
    generation = undone->plan.index_generation;
  }
  // The plan covers the records of failed parts too, with the index generation of the last undo
  // that succeeded, or 0 if none did.
  rollback_plan_ = mut::broadcast_plan_from_effects(generation, mut::mutation_effects(all), true);
  parts_.clear();
  if (complete) restore_previous();
  else history_.clear();
  return complete;
}

void ComposedChange::commit(std::string description) {
  if (parts_.empty()) {
    // Parts may have replaced the step with one that changed nothing after all.
    if (history_.current().generation != previous_.generation) restore_previous();
    return;
  }
  std::vector<mut::OpRecord> all;
  for (auto& part : parts_) all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  parts_.clear();
  history_.set(std::move(all), std::move(description));
}

void ComposedChange::restore_previous() {
  if (!previous_.exists) {
    history_.clear();
    return;
  }
  history_.set(previous_.records, previous_.description);
  // set has just made a new current step, so the mark uses its generation and not the one saved in
  // previous_.
  if (previous_.undone) (void)history_.mark_undone(history_.current().generation, previous_.records);
}

}  // namespace orvane::mcp_tools
