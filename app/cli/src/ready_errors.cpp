// Readiness errors of in-app verbs.
#include "cli/ready_errors.h"

#include <string>

#include "cli/parse_args.h"

namespace orvane::cli {

namespace {
// Builds the errors that commands return while the app cannot answer yet. One shared sentence
// keeps the wording of two replies equal, so callers tell them apart by code alone: "internal" or
// "notReady".
constexpr std::string_view kAppNotReady = "the app is not ready yet";
}  // namespace

CmdError app_not_ready_reply() { return CmdError::make("internal", std::string(kAppNotReady)); }

CmdError app_state_not_ready_reply() { return CmdError::make("notReady", std::string(kAppNotReady)); }

CmdError app_not_started_error() {
  return app_state_not_ready_reply().with_hint("wait until the app has started, then retry");
}

CmdError undo_not_ready_reply() { return CmdError::make("internal", "the undo history is not ready yet"); }

// The word passed in lands inside the sentence: "catalogue" gives "the catalogue is not ready
// yet".
CmdError app_not_ready_error(std::string_view what) {
  // The status command is mentioned only when show_unreleased() is true.
  return CmdError::make("notReady", "the " + std::string(what) + " is not ready yet")
      .with_hint(show_unreleased() ? "wait until the app has finished loading, then retry (see: orvane get status)"
                                   : "wait until the app has finished loading, then retry");
}

}  // namespace orvane::cli
