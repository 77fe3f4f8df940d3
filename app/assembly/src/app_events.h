#pragma once
// Events the assembled subsystems send to the windows.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"

namespace orvane::assembly {

// A change found by a background subsystem, named by its domains ("libraries",
// "tags", …), announced as every change is: the data epoch advanced,
// "data-changed" to every window, the operation index kept in step.
void broadcast_data_changed(const shell::AppHandle& app, const std::vector<std::string>& domains);

// Runs a background thread's body; a thread stopped by a poisoned database
// lock, or by any other escaping error, is logged instead of ending the process.
void run_guarded(std::string_view thread_name, const std::function<void()>& body);

}  // namespace orvane::assembly
