#pragma once
// The changes of the Scratch tab's list made on a user's behalf, whichever
// face asks (the window's scratch_reorder, scratch_remove and scratch_clear,
// the command line's update collection scratch: and a plan's scratch step,
// the assistant's reorder of system:scratch). None is undoable: the list lives
// in its own database. Each tells every window on success.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

// The items' new order. Errors: the unavailable text, the store's error text.
[[nodiscard]] Result<void, std::string> reorder_scratch(const shell::AppHandle& app,
                                                        const std::vector<std::uint32_t>& ids);
// Removes the items with their copies; their similar-segment data is purged
// in the background and their entries leave the loaded similarity index.
[[nodiscard]] Result<void, std::string> remove_scratch_items(const shell::AppHandle& app,
                                                             const std::vector<std::uint32_t>& ids);
// Removes every item, the same way.
[[nodiscard]] Result<void, std::string> clear_scratch(const shell::AppHandle& app);

}  // namespace orvane::domain::change_events
