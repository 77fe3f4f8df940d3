#pragma once
// Front-end commands whose bodies live with the start-up: log_message,
// get_startup_missing_libraries (the list the start-up presence check keeps
// in the registered infra::scan::RootPresence), and the splash commands over
// the start-up flags (close_splashscreen, get_splash_phase, set_splash_phase,
// is_startup_index_ready).
#include "dispatcher/dispatcher.h"

namespace orvane::startup {

void register_startup_commands(commands::Dispatcher& dispatcher);

}  // namespace orvane::startup
