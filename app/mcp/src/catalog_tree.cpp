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

constexpr std::string_view kCollectionTreeDescription =
    "Reads the user's collection tree: every organizing folder, collection and smart collection "
    "with the number "
    "the app shows beside it, its name, its parent and its position. This is often the first call "
    "of a session: "
    "If you have not loaded the user rules in this session, call orvane_rules_get first - they may "
    "say how things "
    "are to be named or organized. THIS IS THE ONLY TOOL THAT NEEDS THE DISCLOSURE SETTING "
    "(collection_tree_disclosed in orvane_ping): every other collection tool works on any "
    "collection named by "
    "number with the setting on or off, so the setting being off never means collections cannot be "
    "read or "
    "edited - only that the whole tree cannot be listed by name. THE THREE WAYS TO REACH A "
    "COLLECTION (other tools "
    "point here): (1) orvane_collection_list_own - only what the AI created via orvane_collect "
    "since the "
    "application started, by the AI's names; (2) an operation-index number the user reads off the "
    "screen - the "
    "ALWAYS-AVAILABLE default whenever the operation index is on, one node at a time, enough for "
    "orvane_collection_stats, orvane_smart_query_get, orvane_collection_organize and "
    "orvane_collection_delete_preview; (3) this tool - names AND numbers of the whole tree, a "
    "superset of (2). "
    "When this tool is available START HERE — do not begin from list_own or wait for the user to "
    "read out a "
    "number, and never rebuild a collection's contents by re-running searches. With the setting "
    "off the result "
    "is collection-tree-not-disclosed: carry on by number, and ask the user to switch the setting "
    "on only when "
    "the whole tree by name is genuinely needed, describing it as the setting that lets the AI see "
    "collection "
    "names and folder structure rather than quoting a label (the menu wording differs by "
    "language). STANDARD "
    "PROCEDURE for any tidy-up request: (1) call this tool to see the tree; (2) call "
    "orvane_collection_stats or "
    "orvane_smart_query_get only for the nodes you still have questions about; (3) tell the user "
    "the plan you "
    "propose in plain words; (4) if the plan deletes anything, call "
    "orvane_collection_delete_preview and get "
    "their explicit go-ahead; (5) apply the whole plan with ONE orvane_collection_organize call; "
    "(6) report what "
    "changed. Do not rename or move anything before the user has agreed to the plan. scope_index "
    "(optional) is "
    "the number of one node: an organizing FOLDER returns everything underneath it (all levels, "
    "the folder "
    "itself excluded), a collection or smart-collection number returns that node, omitted returns "
    "the whole "
    "tree; prefer narrowing to one folder for large trees. include_counts (default false) adds "
    "item_count to each "
    "node: exact for normal collections; smart collections are evaluated one by one, so AT MOST 20 "
    "of them are "
    "counted per call and counts_omitted tells you how many were skipped - ask again with a "
    "narrower "
    "scope_index, and never present a skipped node as empty. A smart collection whose rules were "
    "not evaluable "
    "has item_count null and count_status \"evaluation_unavailable\" (an open count, which is NOT "
    "empty). Each "
    "node carries index (the number to use in every tool of this group), kind (\"folder\" | "
    "\"collection\" | "
    "\"smart\"), name, parent_index (null at the top level), position (1-based rank among siblings "
    "of the SAME "
    "kind under the same parent), locked (a locked node refuses everything except being moved) and "
    "item_count. "
    "The array is in the app's own display order, depth first: under each parent the folders come "
    "first with "
    "their descendants, then that level's collections. nodes_omitted counts nodes that exist but "
    "had no number in "
    "this snapshot (e.g. added in the app at that moment); non-zero does NOT mean deleted - call "
    "again before "
    "acting. The numbers are stable for the whole app session and are never reused, so a node "
    "keeps its number "
    "after you rename or move it; they only exist while the operation index is on, and you must "
    "never invent "
    "one. Switching the operation index off and on assigns numbers afresh (re-read the tree). Only "
    "collection "
    "structure is read - file names, paths, library names and audio metadata are never disclosed. "
    "The numbers "
    "you get back are per-axis tallies, never a statement about which values occur together, so do "
    "not build "
    "advice on a guessed relationship between two axes (\"the large files must be the long ones\") "
    "— check it "
    "with a narrowed orvane_collection_stats or the real ordering, or tell the user the data does "
    "not show it.";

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

std::shared_ptr<const json::Json> collection_tree_schema() {
  json::Json props = json::Json::object();
  props["include_counts"] = bool_field_default(
      "件数 (item_count) を付けるか。既定 false。スマートコレクションは 1 呼び出し最大 20 "
      "件まで評価する。",
      false);
  props["scope_index"] = optional_text_field(
      "整理フォルダの番号 = その下すべて (再帰)、コレクションの番号 = その 1 件のみ。省略 = "
      "ツリー全体。");
  return record_schema("CollectionTreeArgs", "`orvane_collection_tree` の入力。",
                       sorted_keys(props), json::Json::array());
}

}  // namespace

std::vector<CatalogEntrySpec> tree_catalog_entries() {
  return {
      {"orvane_collection_tree", ToolClass::Reading, kCollectionTreeDescription,
       collection_tree_schema()},
      {"orvane_undo", ToolClass::Changing, kUndoDescription, shared_empty_schema()},
      {"orvane_redo", ToolClass::Changing, kRedoDescription, shared_empty_schema()},
  };
}

}  // namespace orvane::mcp
