#pragma once
// The front-end's side of launch requests: the process-wide delivery, its
// command scratch_cli_ready and the page-load hook of the main window.
#include <memory>
#include <string_view>

#include "dispatcher/dispatcher.h"
#include "scratch_cli/launch_requests.h"

namespace orvane::scratch_cli {

// The one delivery of this process, made on first use.
std::shared_ptr<LaunchDelivery> launch_delivery();

void register_scratch_cli_commands(commands::Dispatcher& d);
// For the window shell's page-load hook.
void on_page_load(const shell::AppHandle& app, std::string_view label);

}  // namespace orvane::scratch_cli
