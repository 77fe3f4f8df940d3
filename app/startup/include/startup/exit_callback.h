#pragma once
// The run-event callback: marks the application as exiting, ends it when the
// user closes the splash window by hand, closes help with main, and on the
// exit event stops the command-line listener and removes this instance's
// endpoint files and the empty default folders.
#include "shell/shell.h"

namespace orvane::startup {

void on_run_event(const shell::AppHandle& app, const shell::RunEvent& event);

// The exit steps alone (for tests).
void run_exit_steps(const shell::AppHandle& app);

}  // namespace orvane::startup
