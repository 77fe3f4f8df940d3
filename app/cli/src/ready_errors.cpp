// Readiness errors of in-app verbs.
#include "cli/ready_errors.h"

#include <string>

#include "cli/parse_args.h"

namespace orvane::cli {

CmdError app_not_ready_reply() { return CmdError::make("internal", "the app is not ready yet"); }

CmdError undo_not_ready_reply() { return CmdError::make("internal", "the undo history is not ready yet"); }

CmdError app_not_ready_error(std::string_view what) {
  return CmdError::make("notReady", "the " + std::string(what) + " is not ready yet")
      .with_hint(show_unreleased() ? "wait until the app has finished loading, then retry (see: orvane get status)"
                                   : "wait until the app has finished loading, then retry");
}

}  // namespace orvane::cli
