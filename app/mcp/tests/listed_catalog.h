#pragma once
// The catalog the assistants are given, as the tool library publishes it
// (its golden listing), with the server's own tools live and every other
// tool's body left unbound: the server is tested against the real names,
// descriptions and schemas without the program beneath it.
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/strict_json.h"
#include "mcp/catalog.h"
#include "mcp/handler.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp {

// The route of a listed tool whose body is left unbound here: a call runs the
// frame of its class and answers "<name> is not available in this build yet".
inline ToolRoute unavailable_route(std::string name, ToolClass cls) {
  return [name = std::move(name), cls](McpHandler& handler, const json::Json*) {
    return run_in_frame(handler.deps(), name, cls, [&]() -> BodyOutcome {
      return unexpected(
          McpError{kInternalError, name + " is not available in this build yet", std::nullopt});
    });
  };
}

inline std::shared_ptr<const Catalog> listed_catalog() {
  static const auto catalog = [] {
    std::ifstream in(MCP_TOOLS_LIST);
    if (!in) throw std::runtime_error(std::string("tools listing missing: ") + MCP_TOOLS_LIST);
    std::stringstream text;
    text << in.rdbuf();
    const json::Json listing = json::Json::parse(text.str());
    auto c = std::make_shared<Catalog>(tool_catalog());
    for (const auto& t : listing.at("tools")) {
      const std::string name = t["name"];
      if (c->contains(name)) continue;
      // A closed schema is what the changing tools publish.
      const auto& schema = t["inputSchema"];
      const bool closed = schema.contains("additionalProperties") && schema["additionalProperties"] == false;
      const ToolClass cls = closed ? ToolClass::Changing : ToolClass::Reading;
      c->emplace(name, CatalogTool{name, t["description"], std::make_shared<const json::Json>(schema), cls,
                                   unavailable_route(name, cls)});
    }
    return std::shared_ptr<const Catalog>(std::move(c));
  }();
  return catalog;
}

}  // namespace orvane::mcp
