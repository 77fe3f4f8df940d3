// Argument schemas by field type.
#include "schema_fields.h"

namespace orvane::mcp_tools::schema {

// Builds JSON Schema fragments and assembles them into the root schema of a tool's arguments. The
// type builders yield bare nodes, opt and opt_record make them nullable, and record_body folds a
// record's fields into properties and a required list. root_schema runs record_body on the root
// and on each nested record, and files the nested ones under $defs by name. A name given to ref
// must therefore match a Record passed in defs, or the reference points at nothing.
Node text() { return Node{{"type", "string"}}; }
Node u8() { return Node{{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}}; }
Node u32() { return Node{{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
Node number() { return Node{{"type", "number"}, {"format", "double"}}; }
Node boolean() { return Node{{"type", "boolean"}}; }
Node list(Node items) { return Node{{"type", "array"}, {"items", std::move(items)}}; }
Node ref(std::string_view record) { return Node{{"$ref", "#/$defs/" + std::string(record)}}; }

// A $ref node has no type key to extend, so null is added beside it through anyOf. Any other node
// must carry a single type string: "integer" becomes ["integer", "null"], while format, minimum
// and items stay untouched.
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

Record scope_index_record() {
  return Record{"ScopeIndexArg",
                "One operation-index node. tree is required - a number alone does not identify which tree it "
                "belongs to.",
                {req("tree", text(), "Which tree the number belongs to: \"library\", \"tag\" or \"collection\"."),
                 req("index", text(),
                     "The displayed number (\"3\" or \"3-02\"), exactly as the badge shows it in the app (no "
                     "normalization).")}};
}

std::vector<Field> selection_fields() {
  return {opt("take_top", u32(), "対象を並べ替えて上位 N 件だけに絞る (省略 = 全件)。"),
          opt("order_by", text(),
              "選抜前の並べ替えキー (\"name\" | \"duration\" | \"size\" | \"sample_rate\" | \"channels\" |\n"
              "\"bit_depth\")。省略 = 名前順 (類似検索由来はスコア順)。"),
          opt("order", text(), "並べ替え方向 (\"asc\" 既定 / \"desc\")。")};
}

Node record_body(const Record& record) {
  Node props = Node::object();
  Node required = Node::array();
  for (const Field& f : record.fields) {
    Node s = f.schema;
    if (!f.description.empty()) s["description"] = f.description;
    // A JSON null is written here, not a missing key: opt fields show "default": null, while
    // opt_record and req fields get no default at all.
    if (f.default_null) s["default"] = nullptr;
    props[f.name] = std::move(s);
    if (f.required) required.push_back(f.name);
  }
  Node out = Node::object();
  if (!record.description.empty()) out["description"] = record.description;
  out["properties"] = std::move(props);
  // With no required field the key is dropped instead of being written as an empty array.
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
