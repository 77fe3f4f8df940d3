/*
 * Holds tree nodes in a map by key, plus a list of keys in first-insertion order, so lookups are
 * direct and child lists come out in a stable order. Deleting only marks a node: find still
 * returns it, while live and children_of pass over it. unique_node_name goes through the same
 * nodes to find a name that is still free.
 */
#include "domain_organize/shadow_tree.h"

#include "base/unicode.h"

namespace orvane::domain::organize {

std::string_view token_kind_text(NodeClass kind) {
  switch (kind) {
    case NodeClass::Folder: return "folder";
    case NodeClass::Collection: return "collection";
    case NodeClass::Smart: return "smart";
  }
  return "folder";
}

// Inserting a known key replaces its node but keeps its old place in order_, so children_of lists
// no key twice. The key is copied first because the node is moved into the map.
void ShadowTree::insert(ShadowNode node) {
  NodeKey key = node.key;
  auto [it, inserted] = nodes_.insert_or_assign(key, std::move(node));
  if (inserted) order_.push_back(std::move(key));
}

ShadowNode* ShadowTree::find(const NodeKey& key) {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

const ShadowNode* ShadowTree::find(const NodeKey& key) const {
  auto it = nodes_.find(key);
  return it == nodes_.end() ? nullptr : &it->second;
}

ShadowNode* ShadowTree::live(const NodeKey& key) {
  ShadowNode* node = find(key);
  return node != nullptr && !node->deleted ? node : nullptr;
}

std::vector<NodeKey> ShadowTree::children_of(const std::optional<NodeKey>& parent) const {
  std::vector<NodeKey> out;
  for (const NodeKey& key : order_) {
    const ShadowNode& node = nodes_.at(key);
    if (!node.deleted && node.parent == parent) out.push_back(key);
  }
  return out;
}

void ShadowTree::delete_node(const NodeKey& key) {
  ShadowNode* node = find(key);
  if (node == nullptr) return;
  const std::optional<NodeKey> grandparent = node->parent;
  // children_of returns its own list, so changing parents here does not disturb the loop. Deleting
  // B in A > B > C puts C under A; without an A, C becomes top-level.
  for (const NodeKey& child : children_of(key)) nodes_.at(child).parent = grandparent;
  node->deleted = true;
}

std::string unique_node_name(const ShadowTree& tree, const std::string& proposed, bool collection_scope,
                             const std::optional<NodeKey>& parent, const std::optional<NodeKey>& self) {
  std::unordered_set<std::string> taken;
  auto consider = [&](const ShadowNode& node) {
    if (node.deleted || (self && node.key == *self)) return;
    // Collections and smart collections share one set of names across the whole tree, whatever
    // their parent; a folder competes only with folders under the same parent.
    if (collection_scope ? node.kind == NodeClass::Folder : node.kind != NodeClass::Folder || node.parent != parent) {
      return;
    }
    taken.insert(name_key(node.name));
  };
  tree.for_each([&](const ShadowNode& node) { consider(node); });
  if (!taken.count(name_key(proposed))) return proposed;
  // With "Kick" and "Kick (1)" taken, proposing "Kick" gives "Kick (2)".
  for (int n = 1; n <= 100000; ++n) {
    std::string candidate = proposed + " (" + std::to_string(n) + ")";
    if (!taken.count(name_key(candidate))) return candidate;
  }
  return proposed;
}

}  // namespace orvane::domain::organize
