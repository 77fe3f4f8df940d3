// Argument schemas by field type.
#include "schema_fields.h"

namespace orvane::mcp_tools::schema {

Node text() { return Node{{"type", "string"}}; }
Node u8() { return Node{{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}}; }
Node u32() { return Node{{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
Node number() { return Node{{"type", "number"}, {"format", "double"}}; }
Node boolean() { return Node{{"type", "boolean"}}; }
Node list(Node items) { return Node{{"type", "array"}, {"items", std::move(items)}}; }
Node ref(std::string_view record) { return Node{{"$ref", "#/$defs/" + std::string(record)}}; }

Node optional(Node schema) {
  if (schema.contains("$ref")) return Node{{"anyOf", Node::array({schema, Node{{"type", "null"}}})}};
  schema["type"] = Node::array({schema["type"], "null"});
  return schema;
}

Field opt(std::string name, Node type, std::string description) {
  return Field{std::move(name), optional(std::move(type)), std::move(description), false, true};
}
Field opt_record(std::string name, Node type, std::string description) {
  return Field{std::move(name), optional(std::move(type)), std::move(description), false, false};
}
Field req(std::string name, Node type, std::string description) {
  return Field{std::move(name), std::move(type), std::move(description), true, false};
}

Node record_body(const Record& record) {
  Node props = Node::object();
  Node required = Node::array();
  for (const Field& f : record.fields) {
    Node s = f.schema;
    if (!f.description.empty()) s["description"] = f.description;
    if (f.default_null) s["default"] = nullptr;
    props[f.name] = std::move(s);
    if (f.required) required.push_back(f.name);
  }
  Node out = Node::object();
  if (!record.description.empty()) out["description"] = record.description;
  out["properties"] = std::move(props);
  if (!required.empty()) out["required"] = std::move(required);
  out["type"] = "object";
  return out;
}

std::shared_ptr<const json::Json> root_schema(const Record& record, const std::vector<Record>& defs) {
  Node out = record_body(record);
  out["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  out["title"] = record.name;
  if (!defs.empty()) {
    Node d = Node::object();
    for (const Record& r : defs) d[r.name] = record_body(r);
    out["$defs"] = std::move(d);
  }
  // Through text, so the sorted keys keep their order in the ordered document.
  return std::make_shared<const json::Json>(json::Json::parse(out.dump()));
}

}  // namespace orvane::mcp_tools::schema
