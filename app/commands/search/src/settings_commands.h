/*
 * Declares the commands that store the search fields and home scope, keep and return the last
 * reported search, and classify dragged paths, each through the call's states.
 */
#pragma once
#include "commands_search/search_commands.h"

namespace orvane::commands::search {

CommandResult set_mcp_search_fields(const Json& args, SearchCommandStates& states);
CommandResult set_mcp_home_scope(const Json& args, SearchCommandStates& states);
CommandResult report_search_snapshot_command(const Json& args, SearchCommandStates& states);
CommandResult get_search_snapshot(const Json& args, SearchCommandStates& states);
CommandResult drag_paths_contain_dir(const Json& args, SearchCommandStates& states);

}  // namespace orvane::commands::search
