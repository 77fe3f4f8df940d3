#pragma once
// The tool catalog: for every tool its name, description, input schema, frame
// class and the route that decodes its arguments and runs its body.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp {

class McpHandler;

using ToolRoute = std::function<ToolOutcome(McpHandler&, const json::Json* arguments)>;

struct CatalogTool {
  std::string name;
  std::string description;
  std::shared_ptr<const json::Json> input_schema;
  ToolClass cls = ToolClass::Reading;
  ToolRoute route;
};

// Keyed by name, so iteration is the byte order tools/list answers in.
using Catalog = std::map<std::string, CatalogTool, std::less<>>;

// Every tool the server offers; bodies that are not part of this build answer
// a "not available" error.
const Catalog& tool_catalog();

// {"type": "object", "properties": {}}: the schema of tools without arguments.
const json::Json& empty_input_schema();

}  // namespace orvane::mcp
