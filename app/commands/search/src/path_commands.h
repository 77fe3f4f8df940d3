/*
 * Declares the commands that match paths, given as arguments or read from the clipboard, to
 * library files.
 */
#pragma once
#include "commands_search/search_commands.h"

namespace orvane::commands::search {

CommandResult resolve_files_by_paths(const Json& args, SearchCommandStates& states);
CommandResult resolve_clipboard_files(const Json& args, SearchCommandStates& states);

}  // namespace orvane::commands::search
