// scratch_cli_ready, cli_screen_ready, cli_screen_answer and the page-load hook.
#include "scratch_cli/register.h"

#include "scratch_cli/screen_questions.h"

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
  d.set_body("cli_screen_ready", [](const commands::CommandContext&) -> Result<json::Json, std::string> {
    screen_questions().ready();
    return json::Json(nullptr);
  });
  d.set_body("cli_screen_answer", [](const commands::CommandContext& ctx) -> Result<json::Json, std::string> {
    auto id = ctx.args.required<std::uint64_t>("id");
    ORVANE_TRY(id);
    // "Nothing" is a common answer (no sound loaded): null and absent read alike.
    auto answer = ctx.args.optional<json::Json>("answer");
    ORVANE_TRY(answer);
    auto error = ctx.args.optional<std::string>("error");
    ORVANE_TRY(error);
    // An error text wins over the answer.
    if (*error) screen_questions().answer(*id, unexpected(std::move(**error)));
    else screen_questions().answer(*id, answer->value_or(json::Json(nullptr)));
    return json::Json(nullptr);
  });
}

void on_page_load(const shell::AppHandle&, std::string_view label) {
  launch_delivery()->page_load_started(label);
  // Only the main window's page answers screen questions.
  if (label == "main") screen_questions().page_load_started();
}

}  // namespace orvane::scratch_cli
