#pragma once
// The command-line half of the process entry: the DAW-link remover, the
// command-line client and relay mode. It needs neither the window nor the media
// libraries, so the small `orvane` entry program runs it before deciding
// whether to start the window program at all.
#include <string>
#include <vector>

#include "startup/cli_front_end.h"

namespace orvane::startup {

// Runs the steps that can claim the process before any window exists: the
// DAW-link removal, a recognised command line (the client ends the process)
// and relay mode. Returns only when this process is to become the windowed
// application.
void run_command_line(CliFrontEnd& cli, const std::vector<std::string>& args);

}  // namespace orvane::startup
