#pragma once
// The process entry: decides whether this process removes the DAW links, is a
// command-line client, or becomes the windowed application, takes the start-up
// locks and runs the window shell. Never returns.
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"
#include "startup/cli_front_end.h"
#include "startup/wiring.h"

namespace orvane::startup {

struct EntryInputs {
  std::vector<std::string> args;  // after the program name
  std::string version;
  Wiring wiring;
  std::unique_ptr<CliFrontEnd> cli;
};

[[noreturn]] void run(EntryInputs in);

// The generated application context until the front-end is embedded: the
// splash and main windows on the program's own pages. Version text given.
shell::AppContext make_app_context(std::string version);

// Set before the window shell exists: no data folder or no config.json in it.
bool is_first_start();

}  // namespace orvane::startup
