#pragma once
// The failure of a plan's run told against the op it stopped at: which op,
// why, the libraries that could not be written and the ops whose change may
// have stayed. Tree plans and sound plans answer alike.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cmd_error.h"
#include "cli_tree/tree_change.h"
#include "cli_verbs/sound_update_apply.h"
#include "database/db.h"

namespace orvane::cli::plans {

// The op a step of the run belongs to, one per step.
struct PlanStepLabel {
  std::uint32_t op = 0;  // from 1
  std::string name;      // "create_folder", ...
};

// The step the run stopped at, with what its runner said of it.
struct PlanFailedStep {
  std::size_t step = 0;
  std::string reason;
  std::vector<cli_verbs::FailedLibrary> failed_libraries;  // each with its own error, so a full disk says so
  std::vector<std::size_t> not_rolled_back;                // steps whose change may remain, ascending
};

// A tree run's failed step, whose libraries carry no error of their own.
PlanFailedStep plan_failed_step(const tree::FailedTreeStep& failed);

// "op {n} ({name}): " before the message; in the details "op", "op_name",
// "reason", and "failed_libraries" and "not_rolled_back_ops" when there are
// any. Code and hint stay. Without a failed step, or one past the labels,
// the error is returned as it is.
CmdError add_plan_failure_details(infra::database::Db& db, CmdError error, const std::optional<PlanFailedStep>& failed,
                                  const std::vector<PlanStepLabel>& labels);

}  // namespace orvane::cli::plans
