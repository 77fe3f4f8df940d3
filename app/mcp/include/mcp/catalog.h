#pragma once
// The tool catalog: for every tool its name, description, input schema, frame
// class and the route that decodes its arguments and runs its body. The tools
// of the program are registered by the tool library above this one, each in
// one place with its body; the server itself owns only the health check and
// the user rules.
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

// The tools whose bodies the server holds itself: orvane_ping,
// orvane_rules_get and orvane_rules_update. The program's catalog starts from
// these and adds the tool library's registrations.
const Catalog& tool_catalog();

// The catalog a connection answers from: the deps' own, else the built-in one.
const Catalog& catalog_in_effect(const McpDeps& deps);

// {"type": "object", "properties": {}}: the schema of tools without arguments.
const json::Json& empty_input_schema();
std::shared_ptr<const json::Json> shared_empty_schema();

// An argument record's schema: `properties` and `required` as given, keys in
// byte order, under the 2020-12 dialect.
std::shared_ptr<const json::Json> record_schema(std::string_view title, std::string_view description,
                                                json::Json properties, json::Json required);

// `schema` with `additionalProperties: false` on its root and on every record
// nested in it at any depth: the tool refuses a key that any of its records
// does not declare (the handler checks it before the route runs), so a typo
// one level down cannot fall back to a default and change more than was asked.
std::shared_ptr<const json::Json> closed_schema(const json::Json& schema);
// Closes the schema of every tool that changes something: the changing class,
// and the rules update, which writes the user's rules file.
void close_changing_tools(Catalog& catalog);

// `value` with every object's keys in byte order, as schemas are written.
json::Json with_sorted_keys(const json::Json& value);

}  // namespace orvane::mcp
