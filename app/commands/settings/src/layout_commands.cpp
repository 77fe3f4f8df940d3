// load_layout and save_layout over the layout store.
#include "command_support.h"
#include "commands_settings/layout_store.h"

namespace orvane::commands::settings {

void register_layout_commands(Dispatcher& d) {
  d.set_body("load_layout", [](const CommandContext& ctx) -> Reply {
    auto store = ctx.args.state<LayoutStore>("layout");
    ORVANE_TRY(store);
    auto text = (*store)->load();
    ORVANE_TRY(text);
    // Null tells the front-end that no file was found. Text that was found goes back as one JSON
    // string, unparsed.
    if (!*text) return json::Json(nullptr);
    return json::Json(std::move(**text));
  });
  d.set_body("save_layout", [](const CommandContext& ctx) -> Reply {
    // The payload is read before the store, so a missing argument is the error reported when both
    // are absent.
    auto payload = ctx.args.required<std::string>("payload");
    ORVANE_TRY(payload);
    auto store = ctx.args.state<LayoutStore>("layout");
    ORVANE_TRY(store);
    // Blocks until the write has succeeded or failed.
    if (auto saved = (*store)->save(std::move(*payload)); !saved) return unexpected(saved.error());
    return json::Json(nullptr);
  });
}

}  // namespace orvane::commands::settings
