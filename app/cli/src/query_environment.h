#pragma once
// The program's states as the command line's queries see them, read anew for
// every command (they appear while the program starts).
#include "cli_queries/search_sounds.h"
#include "shell/app_handle.h"

namespace orvane::cli {

queries::QueryEnvironment query_environment(const shell::AppHandle& app);

}  // namespace orvane::cli
