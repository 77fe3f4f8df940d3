/*
 * Declares the catalogue and index command bodies, which share the signature of CommandSpec::run
 * so that a command table can point straight at them.
 */
#pragma once
#include "commands_search/search_commands.h"

namespace orvane::commands::search {

CommandResult get_files_metadata_batch(const Json& args, SearchCommandStates& states);
CommandResult resolve_library_file_by_identity(const Json& args, SearchCommandStates& states);
CommandResult get_index_status(const Json& args, SearchCommandStates& states);
CommandResult clear_folder_index(const Json& args, SearchCommandStates& states);
CommandResult rebuild_folder_index(const Json& args, SearchCommandStates& states);

}  // namespace orvane::commands::search
