#pragma once
// The command-line client as the process entry sees it: the old launch
// options, the parser and the client main with its exit codes.
#include <functional>
#include <memory>

#include "startup/cli_front_end.h"

namespace orvane::cli {

// `remove_daw_links` runs `--uninstall-daw-links` in the window program,
// which has the databases; without it (the `orvane` entry) the switch is
// handed over to the window program beside it.
std::unique_ptr<startup::CliFrontEnd> make_cli_front_end(std::function<int()> remove_daw_links = {});

}  // namespace orvane::cli
