#pragma once
// The command-line client as the process entry sees it: the old launch
// options, the parser and the client main with its exit codes.
#include <memory>

#include "startup/cli_front_end.h"

namespace orvane::cli {

std::unique_ptr<startup::CliFrontEnd> make_cli_front_end();

}  // namespace orvane::cli
