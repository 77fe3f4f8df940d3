// scratch_cli_ready and the page-load hook.
#include "scratch_cli/register.h"

namespace orvane::scratch_cli {

std::shared_ptr<LaunchDelivery> launch_delivery() {
  static auto delivery = std::make_shared<LaunchDelivery>();
  return delivery;
}

void register_scratch_cli_commands(commands::Dispatcher& d) {
  d.set_body("scratch_cli_ready", [](const commands::CommandContext& ctx) -> Result<json::Json, std::string> {
    shell::AppHandle app = ctx.app;
    launch_delivery()->ready([app](std::string_view event, const json::Json& payload) { return app.emit_all(event, payload); });
    return json::Json(nullptr);
  });
}

void on_page_load(const shell::AppHandle&, std::string_view label) { launch_delivery()->page_load_started(label); }

}  // namespace orvane::scratch_cli
