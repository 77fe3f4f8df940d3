/*
 * Declares the commands that run a search, sort the last one again and count its facets, through
 * states.search.
 */
#pragma once
#include "commands_search/search_commands.h"

namespace orvane::commands::search {

CommandResult search_files(const Json& args, SearchCommandStates& states);
CommandResult sort_search_results(const Json& args, SearchCommandStates& states);
CommandResult get_facet_counts(const Json& args, SearchCommandStates& states);

}  // namespace orvane::commands::search
