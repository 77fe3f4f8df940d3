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
#include "database/db.h"

namespace orvane::cli::plans {

// The op a step of the run belongs to, one per step.
struct PlanStepLabel {
  std::uint32_t op = 0;  // from 1
  std::string name;      // "create_folder", ...
};

// "op {n} ({name}): " before the message; in the details "op", "op_name",
// "reason", and "failed_libraries" and "not_rolled_back_ops" when there are
// any. Code and hint stay. Without a failed step, or one past the labels,
// the error is returned as it is.
CmdError add_plan_failure_details(infra::database::Db& db, CmdError error, const std::optional<tree::FailedTreeStep>& failed,
                                  const std::vector<PlanStepLabel>& labels);

}  // namespace orvane::cli::plans
