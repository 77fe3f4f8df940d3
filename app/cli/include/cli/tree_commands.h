#pragma once
// The changing-command runner's entries for the tree verbs: create and update
// folder and tag, update tags --top --sort-children, and delete folder, tag
// and collection. Their policies come from the changing-command registry.
#include <vector>

#include "cli/change_runner.h"
#include "shell/app_handle.h"

namespace orvane::cli {

namespace tree {
struct ChangePolicy;
}

// The runner's bits of a policy of the changing-command registry.
ChangePolicy runner_policy_bits(const tree::ChangePolicy& policy);
// The runner's bits of a registry row's policy for this request; none when
// the row leaves it to the runner's own classification.
std::optional<ChangePolicy> registry_policy(const CmdRequest& request);

std::vector<ChangeDescriptor> tree_verb_descriptors(const shell::AppHandle& app);
// update <target> --plan: the plan's preparation and its one journalled run.
ChangeDescriptor plan_descriptor(const shell::AppHandle& app, std::string_view target);

// update library: with --confirm-removals the given descriptor, else the
// tree verb (name, place, realtime updates).
ChangeDescriptor update_library_descriptor(const shell::AppHandle& app, ChangeDescriptor confirm_removals);

}  // namespace orvane::cli
