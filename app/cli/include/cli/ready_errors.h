#pragma once
// The errors a verb answers with when the program's shared state it needs is
// not there yet.
#include <string_view>

#include "cli/cmd_error.h"

namespace orvane::cli {

// internal "the app is not ready yet": the database, index or journal state
// has not been created.
CmdError app_not_ready_reply();
// notReady "the app is not ready yet": the catalogue or the search index is
// not there yet (the client may retry).
CmdError app_state_not_ready_reply();
// The same with the hint "wait until the app has started, then retry".
CmdError app_not_started_error();
// internal "the undo history is not ready yet".
CmdError undo_not_ready_reply();
// "the {what} is not ready yet" with code notReady: the client may retry.
CmdError app_not_ready_error(std::string_view what);

}  // namespace orvane::cli
