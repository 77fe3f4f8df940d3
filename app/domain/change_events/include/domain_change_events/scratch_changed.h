#pragma once
// Telling every window that the Scratch tab's items changed, whoever changed
// them (a drop, the command line, the assistant, an analysis run).
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

// "scratch-changed" {"count"} with the items the store now holds, then the
// scratch entry's red lamp ("similarity-index-progress" for library 0, lamp
// only) with the items whose analysis failed. A count that cannot be read is
// logged and not sent, so the window never shows a false number; the same for
// the lamp. Nothing without a Scratch store. Any thread; blocks on the store.
void notify_scratch_changed(const shell::AppHandle& app);

}  // namespace orvane::domain::change_events
