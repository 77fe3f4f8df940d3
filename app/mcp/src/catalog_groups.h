#pragma once
// The catalog entries each group of tools writes in a file of its own: name,
// class, description and argument schema. Their bodies are bound later by the
// tool library; until then the entries answer "not available".
#include <memory>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp {

struct CatalogEntrySpec {
  std::string name;
  ToolClass cls = ToolClass::Reading;
  std::string_view description;
  std::shared_ptr<const json::Json> schema;
};

// The collection and tag trees, undo and redo.
std::vector<CatalogEntrySpec> tree_catalog_entries();

}  // namespace orvane::mcp
