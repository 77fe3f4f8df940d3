#pragma once
// The one table of the command line's changing commands: for each verb and
// target, the policy read from the request alone (does a real run need --yes,
// does it mark the program as being changed from the command line, what it
// does to the single undo step) and the paragraph that tells users how the
// command meets Undo. The shared apply step of the tree verbs lives here too.
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_tree/tree_change.h"

namespace orvane::cli::tree {

enum class UndoEffectKind : std::uint8_t { OwnStep = 0, MakesFinal = 1, LeavesStep = 2, UndoOrRedo = 3 };

struct ChangePolicy {
  bool needs_yes = false;
  bool marks_change = true;
  UndoEffectKind undo_effect = UndoEffectKind::OwnStep;
  bool operator==(const ChangePolicy&) const = default;
};

ChangePolicy plain_change_policy();
ChangePolicy delete_change_policy();
ChangePolicy undo_redo_change_policy();

enum class PlanKind { Sounds, Collections, Tags, Libraries, LibrarySets };
std::optional<PlanKind> plan_kind_of_target(std::string_view target);
// Reads the plan ({"ops":[...]}, the text of --plan) so that --yes can be
// demanded before anything runs: a deleting op, remove_matching on scratch:
// or merge with delete_sources true need it; remove_matching or sort_items on
// scratch: make the previous change final. A plan it cannot read gives the
// plain policy (the prepare step reports the problem).
ChangePolicy plan_change_policy(const CmdRequest& request);
ChangePolicy plan_aware_change_policy(const CmdRequest& request);

struct ChangingCommand {
  std::string_view verb;
  std::optional<std::string_view> target;
  // None where another part of the command line decides from more than the
  // flags (update collection, update library, the sound verbs).
  ChangePolicy (*policy)(const CmdRequest&) = nullptr;
  std::string change_rules;
};

// The 21 rows in table order.
const std::vector<ChangingCommand>& changing_commands();
// A target matches byte for byte; a request without a target only undo and redo.
const ChangingCommand* find_changing_command(std::string_view verb, std::optional<std::string_view> target);

struct TreeApplyStates {
  bool app = true;
  ApplyStates tree;
  // Reorders (or removes) the Scratch tab's items in the given order.
  std::function<Result<void, std::string>(TreeChange::Kind, const std::vector<std::uint32_t>&)> scratch;
};

// The apply step of the tree verbs: the prepared reply for a dry run, else
// the steps as one undo step. The prepared change is consumed.
Result<AppliedChange, CmdError> tree_change_apply(const TreeApplyStates& states, std::any& prepared, bool dry_run);

}  // namespace orvane::cli::tree
