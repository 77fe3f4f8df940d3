// Process entry of the window program `orvane-app` (see entry_main.cpp for
// `orvane`, the command line that starts it).
#include <string>
#include <vector>

#include "base/heap_release.h"
#include "cli/front_end.h"
#include "daw/link_removal.h"
#include "platform/standard_streams.h"
#include "startup/entry.h"

int main(int argc, char** argv) {
  orvane::keep_heap_returnable();
  orvane::platform::hold_closed_standard_streams();
  orvane::startup::EntryInputs in;
  in.args.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  in.version = ORVANE_VERSION;
  in.wiring = orvane::startup::make_wiring();
  in.cli = orvane::cli::make_cli_front_end(&orvane::daw::uninstall_daw_links);
  orvane::startup::run(std::move(in));
}
