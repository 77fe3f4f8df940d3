#pragma once
// Building argument schemas by field type, as the catalog writes them: JSON
// Schema 2020-12, nested records under $defs, keys in byte order.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/strict_json.h"

namespace orvane::mcp_tools::schema {

// Sorted keys: every object built here comes out in byte order.
using Node = nlohmann::json;

Node text();
Node u8();
Node u32();
Node number();
Node boolean();
Node list(Node items);
Node ref(std::string_view record);
// Adds "null" to the type; a record reference becomes anyOf [ref, null].
Node optional(Node schema);

struct Field {
  std::string name;
  Node schema;
  std::string description;
  bool required = false;
  bool default_null = false;
};
// Optional field with `"default": null`.
Field opt(std::string name, Node type, std::string description);
// Optional field without a default (nested records).
Field opt_record(std::string name, Node type, std::string description);
Field req(std::string name, Node type, std::string description);

struct Record {
  std::string name;
  std::string description;
  std::vector<Field> fields;
};

// One { tree, index } reference to a node of the user's trees.
Record scope_index_record();

// The selection fields every changing tool with a target shares.
std::vector<Field> selection_fields();

// A nested record's schema (no $schema, no title).
Node record_body(const Record& record);
// The root schema of an argument record with the nested records it uses.
std::shared_ptr<const json::Json> root_schema(const Record& record, const std::vector<Record>& defs);

}  // namespace orvane::mcp_tools::schema
