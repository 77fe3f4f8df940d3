// "mcp-connection-changed" to every window.
#include "connection_event.h"

#include "base/logging.h"

namespace orvane::commands::mcp {

// Wraps the state in an object, such as {"connected": true}, and sends it to every window; the
// caller gets no result and cannot tell whether it arrived.
void emit_mcp_connection_changed(const shell::AppHandle& app, bool connected) {
  json::Json payload = json::Json::object();
  payload["connected"] = connected;
  if (auto sent = app.emit_all("mcp-connection-changed", payload); !sent)
    logging::record(logging::Level::Warn, "orvane::mcp::server", "mcp-connection-changed の emit に失敗",
                    {{"error", sent.error()}});
}

}  // namespace orvane::commands::mcp
