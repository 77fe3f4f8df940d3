#pragma once
// The front-end's side of the command line's bridges: the process-wide
// launch-request delivery and its command scratch_cli_ready, the screen
// question commands cli_screen_ready and cli_screen_answer, and the page-load
// hook that puts both back on hold when the main window reloads.
#include <memory>
#include <string_view>

#include "dispatcher/dispatcher.h"
#include "scratch_cli/launch_requests.h"
#include "scratch_cli/screen_questions.h"

namespace orvane::scratch_cli {

// The one delivery of this process, made on first use.
std::shared_ptr<LaunchDelivery> launch_delivery();

void register_scratch_cli_commands(commands::Dispatcher& d);
// For the window shell's page-load hook.
void on_page_load(const shell::AppHandle& app, std::string_view label);

}  // namespace orvane::scratch_cli
