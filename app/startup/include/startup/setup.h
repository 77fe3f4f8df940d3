#pragma once
// The set-up routine: runs once on the event-loop thread when the window shell
// starts, before any front-end command is delivered. It prepares the data
// folders and logging, opens the databases, repairs what earlier runs left,
// registers the shared state, starts the background workers and the
// command-line listener, and finally starts the start-up initialisation thread.
#include <string>

#include "shell/shell.h"
#include "startup/wiring.h"

namespace orvane::startup {

struct SetupInputs {
  const shell::AppContext* context = nullptr;
  Wiring wiring;
};

// Stops the start (standard error line, exit code 1) only when the data folders
// cannot be made, the databases cannot be used, or a worker cannot start.
void setup(const shell::AppHandle& app, const SetupInputs& in);

// The run banner's four lines (for tests).
void log_run_banner(std::string_view version);

}  // namespace orvane::startup
