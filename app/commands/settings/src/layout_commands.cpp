// load_layout and save_layout over the layout store.
#include "command_support.h"
#include "commands_settings/layout_store.h"

namespace orvane::commands::settings {

void register_layout_commands(Dispatcher& d) {
  d.set_body("load_layout", [](const CommandContext& ctx) -> Reply {
    auto store = ctx.args.state<LayoutStore>("layout");
    if (!store) return unexpected(store.error());
    auto text = (*store)->load();
    if (!text) return unexpected(text.error());
    if (!*text) return json::Json(nullptr);
    return json::Json(std::move(**text));
  });
  d.set_body("save_layout", [](const CommandContext& ctx) -> Reply {
    auto payload = ctx.args.required<std::string>("payload");
    if (!payload) return unexpected(payload.error());
    auto store = ctx.args.state<LayoutStore>("layout");
    if (!store) return unexpected(store.error());
    if (auto saved = (*store)->save(std::move(*payload)); !saved) return unexpected(saved.error());
    return json::Json(nullptr);
  });
}

}  // namespace orvane::commands::settings
