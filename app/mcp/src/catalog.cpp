// The tools whose bodies live with the server (the health check and the
// user rules), and the helpers every tool's schema is written with.
#include "mcp/catalog.h"

#include <algorithm>

#include "mcp/handler.h"
#include "mcp/tool_args.h"
#include "mcp/tool_routes.h"
#include "tools.h"

namespace orvane::mcp {
namespace {

// Builds the catalog of server-side tools once and supplies the schema helpers that tool entries
// use. Each entry ties a name, description and argument schema to a route that runs the body.
// After the entries are in place, the schemas of changing tools are replaced by copies that refuse
// unlisted arguments, in nested records too. Lookups through catalog_in_effect prefer a catalog
// given in the dependencies over the built-in one.
constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

Catalog build_catalog() {
  Catalog c;
  auto add = [&c](CatalogTool t) { c.emplace(t.name, std::move(t)); };
  add({"orvane_ping", std::string(kPingDescription), shared_empty_schema(), ToolClass::Ungated,
       plain_route("orvane_ping", ToolClass::Ungated, ping_body)});
  add({"orvane_rules_get", std::string(kRulesGetDescription), shared_empty_schema(),
       ToolClass::Ungated, plain_route("orvane_rules_get", ToolClass::Ungated, rules_get_body)});
  json::Json content = json::Json::object();
  content["description"] = kRulesContentDescription;
  content["type"] = "string";
  json::Json props = json::Json::object();
  props["content"] = std::move(content);
  add({"orvane_rules_update", std::string(kRulesUpdateDescription),
       record_schema("RulesUpdateArgs", "`orvane_rules_update` の入力。", std::move(props),
                     json::Json::array({"content"})),
       ToolClass::Ungated,
       decoding_route<RulesUpdateArgs>("orvane_rules_update", ToolClass::Ungated,
                                       decode_rules_update, rules_update_body)});
  // Runs after the last add, since it treats just the entries already in the catalog.
  close_changing_tools(c);
  return c;
}

}  // namespace

std::shared_ptr<const json::Json> record_schema(std::string_view title,
                                                std::string_view description, json::Json properties,
                                                json::Json required) {
  // Keys in byte order, as every schema object is written.
  json::Json s = json::Json::object();
  s["$schema"] = kSchemaDialect;
  if (!description.empty()) s["description"] = description;
  s["properties"] = std::move(properties);
  // An empty list is left out, so a record without required properties has no "required" key.
  if (!required.empty()) s["required"] = std::move(required);
  s["title"] = title;
  s["type"] = "object";
  return std::make_shared<const json::Json>(std::move(s));
}

namespace {

// A record is an object schema that lists its properties; a bare `{}` (any
// value, such as smart conditions checked by their own parser) is not.
bool is_record(const json::Json& node) { return node.is_object() && node.contains("properties"); }

// `node` with `additionalProperties: false` on it and on every record inside
// it, at any depth: under properties, list items, anyOf/oneOf branches and
// $defs. Keys keep byte order.
json::Json closed_at_every_depth(const json::Json& node) {
  if (node.is_array()) {
    json::Json out = json::Json::array();
    for (const auto& v : node) out.push_back(closed_at_every_depth(v));
    return out;
  }
  if (!node.is_object()) return node;
  const std::string key = "additionalProperties";
  const bool record = is_record(node);
  json::Json out = json::Json::object();
  for (const auto& [k, v] : node.items()) {
    // An existing value is dropped, even true, so the false written here is the one that stands.
    if (record && k == key) continue;
    // Written just before the first key that sorts after it: with $schema and properties, the
    // false lands between the two.
    if (record && k > key && !out.contains(key)) out[key] = false;
    // The keys in here are names chosen by the schema's writer, not keywords. Walked as a plain
    // node, a property called "properties" would make this map pass for a record and gain an extra
    // entry.
    if (k == "properties" || k == "$defs") {
      json::Json inner = json::Json::object();
      for (const auto& [name, schema] : v.items()) inner[name] = closed_at_every_depth(schema);
      out[k] = std::move(inner);
    } else if (k == "items" || k == "anyOf" || k == "oneOf" || k == "allOf") {
      out[k] = closed_at_every_depth(v);
    } else {
      out[k] = v;
    }
  }
  if (record && !out.contains(key)) out[key] = false;
  return out;
}

}  // namespace

std::shared_ptr<const json::Json> closed_schema(const json::Json& schema) {
  return std::make_shared<const json::Json>(closed_at_every_depth(schema));
}

void close_changing_tools(Catalog& catalog) {
  for (auto& [name, tool] : catalog) {
    // The rules update is routed as Ungated although it writes, so its class does not show that
    // and it is picked by name.
    const bool changes = tool.cls == ToolClass::Changing || name == "orvane_rules_update";
    if (!changes || !tool.input_schema) continue;
    // The pointer is swapped and the old schema left as it was, because several tools may share
    // one empty schema.
    tool.input_schema = closed_schema(*tool.input_schema);
  }
}

std::shared_ptr<const json::Json> shared_empty_schema() {
  static const auto schema = std::make_shared<const json::Json>(empty_input_schema());
  return schema;
}

const json::Json& empty_input_schema() {
  static const json::Json schema = [] {
    json::Json s = json::Json::object();
    s["type"] = "object";
    s["properties"] = json::Json::object();
    return s;
  }();
  return schema;
}

json::Json with_sorted_keys(const json::Json& value) {
  // Array order carries meaning, so elements keep their places and just the objects inside them
  // are sorted.
  if (value.is_array()) {
    json::Json out = json::Json::array();
    for (const auto& v : value) out.push_back(with_sorted_keys(v));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  json::Json out = json::Json::object();
  for (const auto& k : keys) out[k] = with_sorted_keys(value.at(k));
  return out;
}

const Catalog& tool_catalog() {
  static const Catalog catalog = build_catalog();
  return catalog;
}

const Catalog& catalog_in_effect(const McpDeps& deps) {
  // A catalog from the dependencies is returned by reference, so it must outlive the use made of
  // it.
  return deps.catalog ? *deps.catalog : tool_catalog();
}

}  // namespace orvane::mcp
