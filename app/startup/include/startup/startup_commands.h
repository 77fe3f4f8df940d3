#pragma once
// Front-end commands whose bodies live with the start-up: log_message,
// get_startup_missing_libraries, and the splash commands over the start-up
// flags (close_splashscreen, get_splash_phase, set_splash_phase,
// is_startup_index_ready).
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "dispatcher/dispatcher.h"

namespace orvane::startup {

// The start-up root check's record as the dispatcher reads it: the libraries
// whose location is unconfirmed, absent until the check stored a list.
struct StartupRootState {
  std::mutex mutex;
  std::optional<std::vector<std::uint32_t>> missing;
};

void register_startup_commands(commands::Dispatcher& dispatcher);

}  // namespace orvane::startup
