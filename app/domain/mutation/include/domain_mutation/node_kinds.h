#pragma once
// Where each node kind and each tree lives in the core database: the one map
// every tree change, restore and undo of the mutation engine reads.
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::domain::mutation {

// A node kind word ("tag", "library", "collection", "organizing_folder",
// "collection_folder"): its table, name column, parent column and parent's
// table, and the condition that picks its siblings (collections share `lists`
// with pins and system lists).
struct NodeKindTables {
  std::string_view table;
  std::string_view name_column;
  std::string_view parent_column;
  std::string_view parent_table;
  std::string_view sibling_filter;  // appended after the parent condition; "" or " AND ..."
};
std::optional<NodeKindTables> node_kind_tables(std::string_view kind);

// A tree word ("tag", "library", "collection"): the parents' table and kind,
// and the tables of its nodes in order (folders first).
struct TreeChildTable {
  std::string_view table;
  std::string_view parent_column;
  std::string_view name_column;
  std::string_view sibling_filter;
};
struct TreeTables {
  std::string_view parent_table;
  std::string_view parent_kind;
  std::vector<TreeChildTable> children;
};
std::optional<TreeTables> tree_tables(std::string_view tree);

// The tree of a node kind: "tag", "library" (libraries and organizing
// folders) or "collection" (everything else).
std::string_view tree_of_kind(std::string_view kind);

}  // namespace orvane::domain::mutation
