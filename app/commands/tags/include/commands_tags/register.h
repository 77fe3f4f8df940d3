#pragma once
// The tag and rating commands of the front-end, and the shared change states
// (data epoch, outside-change counters, operation index) that set-up manages.
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"

namespace orvane::commands::tags {

// Gives every tag and rating command of the table its body.
void register_tag_commands(Dispatcher& dispatcher);

// DataEpoch at 0, MutationUiState at 0/0, OpIndexState unbuilt with its
// switch read from the catalogue (off without one). Before the windows open.
void manage_change_states(const shell::AppHandle& app);

}  // namespace orvane::commands::tags
