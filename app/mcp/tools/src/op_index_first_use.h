#pragma once
// The operation index is numbered the first time anything needs it: the
// window when it shows the badges, or an assistant's tool call when no window
// has opened yet. Either way the numbering is the same, so every tool answers
// the same numbers the badges show (or will show).
#include "shell/app_handle.h"

namespace orvane::mcp_tools {

// Numbers the trees when the index is switched on (with the AI integration)
// and nothing has numbered them in this run; tells the window as a change
// would. Takes the index's lock, then the database's: call it holding neither.
void number_op_index_on_first_use(const shell::AppHandle& app);

}  // namespace orvane::mcp_tools
