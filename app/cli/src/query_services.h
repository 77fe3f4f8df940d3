#pragma once
// The program's states as the query evaluation sees them, for the query
// verbs and for the changing verbs that choose sounds by conditions.
#include "cli_queries/search_sounds.h"
#include "startup/services.h"

namespace orvane::cli {

// Read anew for every command: the states appear while the program starts.
// `services()` answers notReady until start-up has finished.
queries::QueryEnvironment query_environment(const shell::AppHandle& app);

}  // namespace orvane::cli
