#pragma once
// Several journalled changes made one undo step: each part runs as its own
// change (its own tool body or runner), and the parts' records are collected.
// On success they become a single step; when a part fails, the parts already
// made are undone from their records, last first, and the user's previous
// undo step is put back. A change of nothing leaves that step untouched.
#include <cstddef>
#include <string>
#include <vector>

#include "database/db.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::mcp_tools {

class ComposedChange {
 public:
  ComposedChange(infra::database::Db& db, search_index::SearchIndexState& index,
                 domain::mutation::UndoHistory& history);

  // Around each part: the step the part left, if it made one, is collected.
  void begin_part();
  void end_part();
  std::size_t parts_made() const { return parts_.size(); }

  // Takes every collected part back, last first, then restores the previous
  // step. False when a part could not be taken back completely: the undo
  // history is then cleared, since it no longer matches the catalogue.
  [[nodiscard]] bool roll_back();
  // The collected parts as one step; none collected leaves the previous step.
  void commit(std::string description = {});

  // What undoing the parts touched, for the windows.
  const domain::mutation::MutationBroadcastPlan& rollback_plan() const { return rollback_plan_; }

 private:
  void restore_previous();

  infra::database::Db& db_;
  search_index::SearchIndexState& index_;
  domain::mutation::UndoHistory& history_;
  domain::mutation::UndoHistory::Step previous_;
  std::uint64_t part_generation_ = 0;
  std::vector<std::vector<domain::mutation::OpRecord>> parts_;
  domain::mutation::MutationBroadcastPlan rollback_plan_;
};

}  // namespace orvane::mcp_tools
