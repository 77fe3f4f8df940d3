#pragma once
// A library whose folder is now found elsewhere (a rebind, a portable root
// matching): its cached similar segments were computed at the old place.
#include <string>

#include "shell/app_handle.h"

namespace orvane::commands::library {

// Purges the library's cached similar segments (on their own thread).
void on_library_relocated(const shell::AppHandle& app, const std::string& uuid);

}  // namespace orvane::commands::library
