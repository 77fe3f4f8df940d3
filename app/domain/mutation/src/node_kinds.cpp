/*
 * Fixed lookups from the words for node kinds and trees to the tables and columns behind them. A
 * kind leads to its own table and its parent's, a tree to the tables whose rows sit in it, and
 * tree_of_kind leads from the one to the other.
 */
#include "domain_mutation/node_kinds.h"

#include <array>
#include <utility>

namespace orvane::domain::mutation {

namespace {

// Begins with a space and AND because it has to follow an existing WHERE condition.
constexpr std::string_view kCollectionsOnly = " AND kind IN ('collection','smart')";

}  // namespace

std::optional<NodeKindTables> node_kind_tables(std::string_view kind) {
  // The fourth entry is the parent's table, which can differ from the node's own: a library sits
  // in libraries, its parent in organizing_folders.
  static constexpr std::array<std::pair<std::string_view, NodeKindTables>, 5> kKinds{{
      {"tag", {"tags", "name", "parent_id", "tags", ""}},
      {"library", {"libraries", "display_name", "parent_folder_id", "organizing_folders", ""}},
      {"collection", {"lists", "name", "parent_folder_id", "list_folders", kCollectionsOnly}},
      {"organizing_folder", {"organizing_folders", "name", "parent_folder_id", "organizing_folders", ""}},
      {"collection_folder", {"list_folders", "name", "parent_folder_id", "list_folders", ""}},
  }};
  for (const auto& [word, tables] : kKinds) {
    if (word == kind) return tables;
  }
  return std::nullopt;
}

std::optional<TreeTables> tree_tables(std::string_view tree) {
  if (tree == "tag") return TreeTables{"tags", "tag", {{"tags", "parent_id", "name", ""}}};
  if (tree == "library") {
    return TreeTables{"organizing_folders", "organizing_folder",
                      {{"organizing_folders", "parent_folder_id", "name", ""}, {"libraries", "parent_folder_id", "display_name", ""}}};
  }
  if (tree == "collection") {
    return TreeTables{"list_folders", "collection_folder",
                      {{"list_folders", "parent_folder_id", "name", ""}, {"lists", "parent_folder_id", "name", kCollectionsOnly}}};
  }
  return std::nullopt;
}

std::string_view tree_of_kind(std::string_view kind) {
  if (kind == "tag") return "tag";
  if (kind == "library" || kind == "organizing_folder") return "library";
  // Unknown words land here too, so a caller that must reject them has to ask node_kind_tables.
  return "collection";
}

}  // namespace orvane::domain::mutation
