#pragma once
// The changing-command runner's entries for update sound and update sounds
// (with --plan, the plan's own preparation and run).
#include <vector>

#include "cli/change_runner.h"
#include "shell/app_handle.h"

namespace orvane::cli {

std::vector<ChangeDescriptor> sound_update_descriptors(const shell::AppHandle& app);

}  // namespace orvane::cli
