#pragma once
// Reading a plan: which kind of plan a command takes, the rules of --plan,
// and the plan text turned into a list of checked ops. Nothing is resolved
// or changed here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_tree/change_registry.h"

namespace orvane::cli::plans {

using tree::PlanKind;

inline constexpr std::size_t kMaxPlanOps = 200;

struct PlanOpSpec {
  std::string_view name;
  std::vector<std::string_view> takes;     // in table order
  std::vector<std::string_view> requires_;  // a subset of `takes`
  bool creates = false;
  bool deletes = false;
};

struct PlanOp {
  const PlanOpSpec* spec = nullptr;
  std::uint32_t number = 0;  // from 1
  SortedJson fields;         // the op's object without "op"
};

// "update tags", ...
std::string_view plan_command_name(PlanKind kind);
const std::vector<PlanOpSpec>& plan_op_table(PlanKind kind);

Result<PlanKind, CmdError> plan_kind_for_target(const CmdRequest& request);
// The single value of --plan, when no reference and no other flag but
// --yes and --dry-run is given.
Result<std::string, CmdError> check_plan_flag(const CmdRequest& request);
Result<std::vector<PlanOp>, CmdError> read_plan_input(PlanKind kind, std::string_view text);

// "op {n} ({name}): {message}", with "op" and "op_name" in the details.
CmdError wrap_op_error(CmdError error, std::uint32_t number, std::string_view name);

// One reference of an op: a typed reference text, or {"$ref": n}.
struct PlanRefText {
  std::string text;          // empty for an op reference
  std::uint32_t op_ref = 0;  // the earlier op's number, 0 for a text
};
// None when the field is absent.
Result<std::optional<PlanRefText>, CmdError> read_plan_ref(const PlanOp& op, std::string_view field);

}  // namespace orvane::cli::plans
