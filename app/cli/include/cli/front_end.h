#pragma once
// The command-line client as the process entry sees it: the old launch
// options, the parser and the client main with its exit codes.
#include <memory>

#include "startup/cli_front_end.h"

namespace orvane::cli {

std::unique_ptr<startup::CliFrontEnd> make_cli_front_end();

// The old launch options translated into a command line ("--probe-audio f"
// becomes "probe files f"); none when the arguments hold none.
startup::StartupOptionParse translate_launch_options(const std::vector<std::string>& args);

}  // namespace orvane::cli
