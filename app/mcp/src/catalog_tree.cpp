// Descriptions and argument schemas of the tree tools.
#include <algorithm>

#include "catalog_groups.h"
#include "mcp/catalog.h"

namespace orvane::mcp {
namespace {

constexpr std::string_view kUndoDescription =
    "Undoes the most recent successful mutation: an orvane_batch, or a single mutation (tag, "
    "rating and "
    "collection-item edits, renames, moves, deletes, creations of collections, folders, tags and "
    "smart "
    "collections, sorting and reordering, watch or smart-query edits), which counts as a batch of "
    "one; "
    "reordering the Scratch tab is the exception and cannot be undone. Depth is exactly 1: only "
    "the latest "
    "batch can be undone, and running any new mutation makes the previous one permanent. Three-way "
    "merge: only "
    "items still holding the value the batch left are reverted; items the user changed by hand "
    "since (or assets "
    "that were deleted/locked) are skipped idempotently. Returns { reverted, skipped } so you can "
    "report e.g. "
    "'reverted 398 of 412 (14 kept manual changes)'. Deletions are covered too: when a mutation's "
    "response "
    "carries undo_available, that is whether it can still be taken back right now - never tell the "
    "user a "
    "change is final or already committed while undo_available is true. When you explain undo to "
    "the user, "
    "describe it as taking back their latest change in the app; do not volunteer tool names, "
    "argument names "
    "or internal ids.";

constexpr std::string_view kRedoDescription =
    "Redo the most recent successful orvane_undo (single level). Only the subset that the undo "
    "actually "
    "reverted is re-applied — items skipped during undo (manual changes) are never blindly "
    "re-applied. An item "
    "that redo creates again keeps its earlier id when that id is still free; otherwise it gets a "
    "new id, and "
    "later steps of the same redo that refer to it by the old id are skipped (counted in skipped). "
    "Running a "
    "new mutation discards the redo opportunity. Returns { reverted, skipped }.";

// Writes every object's keys in byte order, as every schema is written.
json::Json sorted_keys(const json::Json& value) {
  if (value.is_array()) {
    json::Json out = json::Json::array();
    for (const auto& v : value) out.push_back(sorted_keys(v));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::string> keys;
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  json::Json out = json::Json::object();
  for (const auto& k : keys) out[k] = sorted_keys(value.at(k));
  return out;
}

json::Json text_field(std::string_view description) {
  return json::Json{{"description", description}, {"type", "string"}};
}

json::Json optional_text_field(std::string_view description) {
  return json::Json{{"default", nullptr},
                    {"description", description},
                    {"type", json::Json::array({"string", "null"})}};
}

json::Json bool_field_default(std::string_view description, bool default_value) {
  return json::Json{{"default", default_value}, {"description", description}, {"type", "boolean"}};
}

json::Json optional_text_list_field(std::string_view description) {
  return json::Json{{"default", nullptr},
                    {"description", description},
                    {"items", json::Json{{"type", "string"}}},
                    {"type", json::Json::array({"array", "null"})}};
}

}  // namespace

std::vector<CatalogEntrySpec> tree_catalog_entries() {
  return {
      {"orvane_undo", ToolClass::Changing, kUndoDescription, shared_empty_schema()},
      {"orvane_redo", ToolClass::Changing, kRedoDescription, shared_empty_schema()},
  };
}

}  // namespace orvane::mcp
