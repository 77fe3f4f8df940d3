#pragma once
// What follows a portable matching run: the watcher and the root cache read
// the roots again, the presence marks are checked again, and the windows and
// the analysis hear of what changed.
#include <cstdint>
#include <optional>

#include "database/db.h"
#include "shell/app_handle.h"

namespace orvane::commands::library {

// `resolved`: the run found a root; `only`: the library it was run for.
void after_matching(const shell::AppHandle& app, infra::database::Db& db, bool resolved,
                    std::optional<std::uint32_t> only);

}  // namespace orvane::commands::library
