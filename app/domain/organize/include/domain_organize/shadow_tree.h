#pragma once
// The collection tree as one organize call sees it while planning: every
// folder, collection and smart collection, changed in place by each planned
// op so later ops are checked against the tree as earlier ops leave it.
// Deleted nodes stay (marked) so later references to them are refused.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain_organize/organize_codes.h"

namespace orvane::domain::organize {

enum class NodeClass : std::uint8_t { Folder = 0, Collection = 1, Smart = 2 };

// "folder", "collection", "smart": the kinds a confirm token names.
std::string_view token_kind_text(NodeClass kind);

struct ShadowNode {
  NodeKey key;
  std::string name;
  std::vector<ItemKey> items;  // plain collections only, in display order
  std::unordered_set<ItemKey, ItemKeyHash> item_set;
  std::optional<NodeKey> parent;  // none: top level
  std::optional<std::int32_t> db_id;
  bool locked = false;
  bool created_in_batch = false;
  bool deleted = false;
  NodeClass kind = NodeClass::Folder;
};

class ShadowTree {
 public:
  // A new key goes to the end of the order; an existing one keeps its place.
  void insert(ShadowNode node);
  ShadowNode* find(const NodeKey& key);
  const ShadowNode* find(const NodeKey& key) const;
  // Present and not deleted.
  ShadowNode* live(const NodeKey& key);
  std::size_t size() const { return order_.size(); }
  // Live children of `parent` (none: top level), in insertion order.
  std::vector<NodeKey> children_of(const std::optional<NodeKey>& parent) const;
  // Children move up to the node's parent; the node is marked deleted.
  void delete_node(const NodeKey& key);
  // Every node, deleted ones included, in insertion order.
  template <typename F>
  void for_each(F&& f) const {
    for (const NodeKey& key : order_) f(nodes_.at(key));
  }

 private:
  std::unordered_map<NodeKey, ShadowNode, NodeKeyHash> nodes_;
  std::vector<NodeKey> order_;
};

// `proposed` when nothing in its scope has that name (full Unicode
// lower-casing); else "proposed (1)", "(2)", ... the first free one. A
// collection's scope is every collection and smart collection of the tree; a
// folder's is its sibling folders under `parent`. `self` is not counted.
std::string unique_node_name(const ShadowTree& tree, const std::string& proposed, bool collection_scope,
                             const std::optional<NodeKey>& parent, const std::optional<NodeKey>& self);

}  // namespace orvane::domain::organize
