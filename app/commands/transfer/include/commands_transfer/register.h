#pragma once
// Wiring of the transfer commands: the shared state of running transfer jobs
// and the dispatcher bodies of export_library, resolve_export_dest,
// resolve_col_export_dest, the library import and collection-file commands,
// and the cancel buttons of both dialogs.
#include "dispatcher/dispatcher.h"
#include "shell/app_handle.h"

namespace orvane::commands::transfer {

// The running transfer jobs of both dialogs. Call once in set-up.
void manage_transfer_states(const shell::AppHandle& app);

void register_transfer_commands(commands::Dispatcher& dispatcher);

}  // namespace orvane::commands::transfer
