// Process entry of `orvane`: the command line, answered by this small program
// itself, which loads none of the window and media libraries; a start that
// wants the window becomes the window program `orvane-app` beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/front_end.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "startup/command_line_entry.h"
#include "startup/window_program.h"

int main(int argc, char** argv) {
  orvane::platform::hold_closed_standard_streams();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto cli = orvane::cli::make_cli_front_end();
  orvane::startup::run_command_line(*cli, args);
  std::string why = orvane::startup::exec_window_program(orvane::platform::executable_path(), args);
  std::fprintf(stderr, "orvane: cannot start the window program: %s\n", why.c_str());
  return 1;
}
