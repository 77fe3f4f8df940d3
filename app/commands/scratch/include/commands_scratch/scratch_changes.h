#pragma once
// The two changes of the Scratch tab's list made on a caller's behalf (the
// window's scratch_reorder and scratch_remove, the command line's
// update collection scratch: and a plan's scratch step). Neither is undoable:
// the list lives in its own database. Both tell the window on success.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/app_handle.h"

namespace orvane::commands::scratch {

// The items' new order. Errors: the unavailable text, the store's error text.
Result<void, std::string> reorder_scratch(const shell::AppHandle& app, const std::vector<std::uint32_t>& ids);
// Removes the items with their copies; their similar-segment data is purged
// in the background and their entries leave the loaded similarity index.
Result<void, std::string> remove_scratch_items(const shell::AppHandle& app, const std::vector<std::uint32_t>& ids);

}  // namespace orvane::commands::scratch
