/*
 * Keeps the tag tree and the links between tags and rows, and answers which rows a tag or its
 * whole subtree holds. The links are stored in both directions, so an edit has to change both
 * sides. Full paths are stored in the nodes and in a lookup map, so renaming or removing a tag
 * rewrites the paths below it. Deep row sets can come from a subtree cache; edits that may alter
 * them only mark it stale, and files_with_tag_deep walks the tree until rebuild_subtree_cache
 * runs.
 */
#include "search_index/tag_index.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace orvane::search_index {
namespace {

void append_unique(std::vector<std::uint32_t>& list, std::uint32_t id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

void erase_all(std::vector<std::uint32_t>& list, std::uint32_t id) {
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

}  // namespace

std::string child_tag_path(const TagNode* parent, std::string_view name) {
  if (!parent) return std::string(name);
  return parent->path + "/" + std::string(name);
}

// Takes the maps as given: paths, roots and the two link directions must already agree, since
// nothing is checked here. The cache starts stale, so deep lookups work before the first rebuild.
TagIndex TagIndex::from_parts(
    std::unordered_map<std::uint32_t, TagNode> tags,
    std::unordered_map<std::string, std::uint32_t> path_to_id, std::vector<std::uint32_t> roots,
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> file_to_tags,
    std::unordered_map<std::uint32_t, RowSet> tag_to_files) {
  TagIndex t;
  t.tags = std::move(tags);
  t.path_to_id = std::move(path_to_id);
  t.root_tag_ids = std::move(roots);
  for (auto& [row, ids] : file_to_tags) t.file_to_tags.set(row, std::move(ids));
  t.tag_to_files = std::move(tag_to_files);
  t.subtree_cache_stale = true;
  return t;
}

// The caller must fill in node.path, which becomes the lookup key unchanged. A parent that is not
// in the tree yet puts the tag at the top level.
void TagIndex::insert_tag(TagNode node) {
  path_to_id[node.path] = node.id;
  auto parent = node.parent_id ? tags.find(*node.parent_id) : tags.end();
  // A tag named as its own parent would make a cycle; it goes to the top level.
  if (parent != tags.end() && *node.parent_id != node.id) {
    append_unique(parent->second.children, node.id);
  } else {
    append_unique(root_tag_ids, node.id);
  }
  std::uint32_t id = node.id;
  // Stored after the parent is updated, because adding an entry can rehash the map and invalidate
  // the parent iterator.
  tags[id] = std::move(node);
  subtree_cache_stale = true;
}

// Lists tag_id first, then its descendants, depth first; an unknown id gives an empty list. Child
// ids without a node are skipped, and the seen set ends a cycle.
std::vector<std::uint32_t> TagIndex::subtree_ids(std::uint32_t tag_id) const {
  std::vector<std::uint32_t> out;
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::uint32_t> stack{tag_id};
  while (!stack.empty()) {
    std::uint32_t id = stack.back();
    stack.pop_back();
    auto it = tags.find(id);
    if (it == tags.end() || !seen.insert(id).second) continue;
    out.push_back(id);
    for (auto child : it->second.children) stack.push_back(child);
  }
  return out;
}

// Removes one tag only; its children move up to its parent, or to the top level if there is none.
// Removing "b" from "a/b/c" leaves "a/c". Rows linked to the removed tag lose that link, and it is
// not handed on to the parent.
void TagIndex::remove_tags(std::uint32_t tag_id) {
  auto it = tags.find(tag_id);
  if (it == tags.end()) return;
  const std::optional<std::uint32_t> parent_id = it->second.parent_id;
  const std::vector<std::uint32_t> children = it->second.children;
  for (auto id : subtree_ids(tag_id)) path_to_id.erase(tags[id].path);
  auto parent = parent_id ? tags.find(*parent_id) : tags.end();
  for (auto child : children) {
    auto c = tags.find(child);
    if (c == tags.end() || child == tag_id) continue;
    c->second.parent_id = parent_id;
    if (parent != tags.end() && parent->first != tag_id) {
      append_unique(parent->second.children, child);
    } else {
      append_unique(root_tag_ids, child);
    }
  }
  if (parent != tags.end()) {
    erase_all(parent->second.children, tag_id);
  } else {
    erase_all(root_tag_ids, tag_id);
  }
  if (auto files = tag_to_files.find(tag_id); files != tag_to_files.end()) {
    for (std::uint32_t row : files->second) {
      file_to_tags.remove(row, tag_id);
    }
    tag_to_files.erase(files);
  }
  tags.erase(tag_id);
  // Paths are built from parent_id, so this waits until the children have their new parent.
  for (auto child : children) refresh_paths(child);
  subtree_cache_stale = true;
}

void TagIndex::rename_tag(std::uint32_t tag_id, std::string new_name) {
  auto it = tags.find(tag_id);
  if (it == tags.end()) return;
  // The old paths are the keys to erase, so this runs before the name changes. Row sets do not
  // depend on names, so the cache is not marked stale.
  for (auto id : subtree_ids(tag_id)) path_to_id.erase(tags[id].path);
  it->second.name = std::move(new_name);
  refresh_paths(tag_id);
}

// Rewrites paths from tag_id downwards, parents before children, since a child's path starts with
// the one just written. It adds path_to_id entries but erases none; callers drop the old ones
// first.
void TagIndex::refresh_paths(std::uint32_t tag_id) {
  auto it = tags.find(tag_id);
  if (it == tags.end()) return;
  std::optional<std::string> prefix;
  if (it->second.parent_id) {
    if (auto parent = tags.find(*it->second.parent_id); parent != tags.end()) prefix = parent->second.path;
  }
  std::deque<std::pair<std::uint32_t, std::optional<std::string>>> queue{{tag_id, prefix}};
  std::unordered_set<std::uint32_t> seen;
  while (!queue.empty()) {
    auto [id, pre] = std::move(queue.front());
    queue.pop_front();
    auto node = tags.find(id);
    if (node == tags.end() || !seen.insert(id).second) continue;
    node->second.path = pre ? *pre + "/" + node->second.name : node->second.name;
    path_to_id[node->second.path] = id;
    for (auto child : node->second.children) queue.emplace_back(child, node->second.path);
  }
}

// Replaces all tags of a row; an empty list clears them. The old tags are read from file_to_tags
// to clean the reverse map, so this must happen before set overwrites them.
void TagIndex::set_file_tags(std::uint32_t row, std::vector<std::uint32_t> tag_ids) {
  for (auto tag : file_to_tags.of(row)) {
    if (auto files = tag_to_files.find(tag); files != tag_to_files.end()) files->second.remove(row);
  }
  for (auto tag : tag_ids) tag_to_files[tag].add(row);
  file_to_tags.set(row, std::move(tag_ids));
  subtree_cache_stale = true;
}

void TagIndex::set_file_tag(std::uint32_t row, std::uint32_t tag_id) {
  if (!file_to_tags.add(row, tag_id)) return;
  tag_to_files[tag_id].add(row);
  subtree_cache_stale = true;
}

void TagIndex::unset_file_tag(std::uint32_t row, std::uint32_t tag_id) {
  file_to_tags.remove(row, tag_id);
  if (auto files = tag_to_files.find(tag_id); files != tag_to_files.end()) files->second.remove(row);
  subtree_cache_stale = true;
}

void TagIndex::clear() {
  tags.clear();
  path_to_id.clear();
  root_tag_ids.clear();
  file_to_tags.clear();
  tag_to_files.clear();
  subtree_cache.clear();
  subtree_cache_stale = false;
}

void TagIndex::rebuild_subtree_cache() {
  std::unordered_map<std::uint32_t, RowSet> fresh;
  fresh.reserve(tags.size());
  for (const auto& [id, node] : tags) fresh.emplace(id, subtree_files(id));
  subtree_cache = std::move(fresh);
  subtree_cache_stale = false;
}

const TagNode* TagIndex::node(std::uint32_t tag_id) const {
  auto it = tags.find(tag_id);
  return it == tags.end() ? nullptr : &it->second;
}

std::vector<std::uint32_t> TagIndex::tags_of_file(std::uint32_t row) const {
  return file_to_tags.of(row);
}

RowSet TagIndex::files_with_tag(std::uint32_t tag_id) const {
  auto it = tag_to_files.find(tag_id);
  return it == tag_to_files.end() ? RowSet() : it->second;
}

RowSet TagIndex::subtree_files(std::uint32_t tag_id) const {
  RowSet out;
  for (auto id : subtree_ids(tag_id)) {
    if (auto it = tag_to_files.find(id); it != tag_to_files.end()) out |= it->second;
  }
  return out;
}

// A stale or empty cache, or a tag missing from it, falls back to walking the tree.
RowSet TagIndex::files_with_tag_deep(std::uint32_t tag_id) const {
  if (!subtree_cache_stale && !subtree_cache.empty()) {
    if (auto it = subtree_cache.find(tag_id); it != subtree_cache.end()) return it->second;
  }
  return subtree_files(tag_id);
}

// Does not look at the stale flag, so the set is only as recent as the last rebuild. The pointer
// must not be kept across a rebuild or clear.
const RowSet* TagIndex::cached_subtree(std::uint32_t tag_id) const {
  if (subtree_cache.empty()) return nullptr;
  auto it = subtree_cache.find(tag_id);
  return it == subtree_cache.end() ? nullptr : &it->second;
}

// Gives the ancestors, nearest first, then the descendants, without tag_id itself. With 1 above 2
// above 3, tag 2 gives 1, 3.
std::vector<std::uint32_t> TagIndex::lineage_ids(std::uint32_t tag_id) const {
  std::vector<std::uint32_t> out;
  auto it = tags.find(tag_id);
  if (it == tags.end()) return out;
  std::unordered_set<std::uint32_t> seen{tag_id};
  const TagNode* current = &it->second;
  while (current->parent_id) {
    std::uint32_t parent = *current->parent_id;
    if (!seen.insert(parent).second) break;  // a cycle in damaged data
    out.push_back(parent);
    auto p = tags.find(parent);
    if (p == tags.end()) break;
    current = &p->second;
  }
  auto below = subtree_ids(tag_id);
  out.insert(out.end(), below.begin() + (below.empty() ? 0 : 1), below.end());
  return out;
}

}  // namespace orvane::search_index
