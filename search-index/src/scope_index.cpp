#include "search_index/scope_index.h"

#include <algorithm>

namespace orvane::search_index {

ScopeIndex ScopeIndex::from_parts(std::unordered_map<std::uint32_t, DirNode> nodes,
                                  std::unordered_map<std::uint32_t, std::uint32_t> roots,
                                  std::unordered_map<std::uint32_t, RowSet> dir_files,
                                  std::unordered_map<std::uint32_t, RowSet> library_files) {
  ScopeIndex s;
  s.nodes = std::move(nodes);
  for (const auto& [id, node] : s.nodes) s.path_lookup[PathKey{node.library_id, node.path}] = id;
  s.library_roots = std::move(roots);
  s.dir_files = std::move(dir_files);
  s.library_files_map = std::move(library_files);
  s.stale = true;
  return s;
}

void ScopeIndex::insert_dir(DirNode n) {
  path_lookup[PathKey{n.library_id, n.path}] = n.id;
  if (!n.parent) {
    library_roots[n.library_id] = n.id;
  } else if (auto it = nodes.find(*n.parent); it != nodes.end()) {
    auto& children = it->second.children;
    if (std::find(children.begin(), children.end(), n.id) == children.end()) children.push_back(n.id);
  }
  nodes[n.id] = std::move(n);
  stale = true;
}

std::optional<std::uint32_t> ScopeIndex::dir_id_for_path(std::uint32_t library_id,
                                                         std::string_view path) const {
  auto it = path_lookup.find(PathKey{library_id, std::string(path)});
  if (it == path_lookup.end()) return std::nullopt;
  return it->second;
}

const DirNode* ScopeIndex::dir_entry(std::uint32_t dir_id) const {
  auto it = nodes.find(dir_id);
  return it == nodes.end() ? nullptr : &it->second;
}

std::vector<std::uint32_t> ScopeIndex::dir_ids() const {
  std::vector<std::uint32_t> ids;
  ids.reserve(nodes.size());
  for (const auto& [id, node] : nodes) ids.push_back(id);
  return ids;
}

RowSet ScopeIndex::library_files(std::uint32_t library_id) const {
  auto it = library_files_map.find(library_id);
  return it == library_files_map.end() ? RowSet() : it->second;
}

RowSet ScopeIndex::subtree_files_uncached(std::uint32_t d,
                                          std::unordered_set<std::uint32_t>& visited) const {
  if (!visited.insert(d).second) return {};
  RowSet out;
  if (auto it = dir_files.find(d); it != dir_files.end()) out = it->second;
  if (auto it = nodes.find(d); it != nodes.end()) {
    for (auto child : it->second.children) out |= subtree_files_uncached(child, visited);
  }
  return out;
}

void ScopeIndex::reset_cache_if_stale() {
  if (!stale) return;
  subtree_cache.clear();
  layout_.reset();
  layout_checked_ = false;
  stale = false;
}

namespace {

// Null when the children lists do not form a forest of known folders or a row
// sits in two folders: then summing counts up the tree would not give the
// subtree walks' sets.
std::shared_ptr<ScopeLayout> make_layout(const ScopeIndex& s) {
  constexpr std::uint32_t kNone = ScopeLayout::kNone;
  auto out = std::make_shared<ScopeLayout>();
  ScopeLayout& l = *out;
  l.dir_id.reserve(s.nodes.size());
  for (const auto& [id, node] : s.nodes) l.dir_id.push_back(id);
  std::sort(l.dir_id.begin(), l.dir_id.end());
  const std::size_t n = l.dir_id.size();
  // Folder ids count from 0, so slot and id are usually the same.
  auto slot_of = [&](std::uint32_t id) -> std::uint32_t {
    if (id < n && l.dir_id[id] == id) return id;
    auto it = std::lower_bound(l.dir_id.begin(), l.dir_id.end(), id);
    return it != l.dir_id.end() && *it == id ? static_cast<std::uint32_t>(it - l.dir_id.begin())
                                             : kNone;
  };
  l.parent.assign(n, kNone);
  // Children as one flat array (CSR): first_child[slot] .. first_child[slot + 1].
  std::vector<std::uint32_t> first_child(n + 1, 0);
  std::vector<std::uint32_t> child_slots;
  for (std::uint32_t slot = 0; slot < n; ++slot) {
    first_child[slot] = static_cast<std::uint32_t>(child_slots.size());
    for (std::uint32_t child : s.nodes.at(l.dir_id[slot]).children) {
      const std::uint32_t c = slot_of(child);
      if (c == kNone || c == slot || l.parent[c] != kNone) return nullptr;
      l.parent[c] = slot;
      child_slots.push_back(c);
    }
  }
  first_child[n] = static_cast<std::uint32_t>(child_slots.size());
  // Post-order from the roots; a cycle has no root and leaves slots unvisited.
  l.post_order.reserve(n);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (slot, next child index)
  for (std::uint32_t root = 0; root < n; ++root) {
    if (l.parent[root] != kNone) continue;
    stack.emplace_back(root, first_child[root]);
    while (!stack.empty()) {
      auto& [slot, next] = stack.back();
      if (next < first_child[slot + 1]) {
        const std::uint32_t child = child_slots[next++];
        stack.emplace_back(child, first_child[child]);
      } else {
        l.post_order.push_back(slot);
        stack.pop_back();
      }
    }
  }
  if (l.post_order.size() != n) return nullptr;
  for (const auto& [id, rows] : s.dir_files) {
    const std::uint32_t slot = slot_of(id);
    if (slot == kNone || rows.isEmpty()) continue;  // never part of a subtree walk
    const std::uint32_t last = rows.maximum();
    if (l.row_slot.size() <= last) l.row_slot.resize(std::size_t{last} + 1, kNone);
    bool twice = false;
    for_each_row(rows, [&](std::uint32_t r) {
      twice |= l.row_slot[r] != kNone;
      l.row_slot[r] = slot;
    });
    if (twice) return nullptr;
  }
  return out;
}

}  // namespace

const ScopeLayout* ScopeIndex::layout() {
  reset_cache_if_stale();
  if (!layout_checked_) {
    layout_ = make_layout(*this);
    layout_checked_ = true;
  }
  return layout_.get();
}

const RowSet& ScopeIndex::cached_subtree(std::uint32_t d) {
  reset_cache_if_stale();
  auto it = subtree_cache.find(d);
  if (it != subtree_cache.end()) return it->second;
  std::unordered_set<std::uint32_t> visited;
  return subtree_cache.emplace(d, subtree_files_uncached(d, visited)).first->second;
}

RowSet ScopeIndex::subtree_files(std::uint32_t d) { return cached_subtree(d); }

BuiltScope build_scope_index(const std::vector<ScopeRow>& rows) {
  BuiltScope out;
  ScopeIndex& s = out.index;
  out.dir_of_row.reserve(rows.size());
  std::uint32_t next_id = 0;
  for (const auto& [relative_path, r, l] : rows) {
    std::uint32_t current;
    if (auto root = s.library_roots.find(l); root != s.library_roots.end()) {
      current = root->second;
    } else {
      current = next_id++;
      s.insert_dir(DirNode{current, "", "", std::nullopt, l, {}, 0, 0});
    }
    std::string_view p = relative_path;
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    auto slash = p.rfind('/');
    std::string_view folder = (slash == std::string_view::npos || slash == 0)
                                  ? std::string_view{}
                                  : p.substr(0, slash);
    std::string accumulated;
    std::size_t pos = 0;
    while (pos <= folder.size() && !folder.empty()) {
      auto next = folder.find('/', pos);
      std::string_view component =
          folder.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
      pos = next == std::string_view::npos ? folder.size() + 1 : next + 1;
      if (component.empty()) continue;
      if (!accumulated.empty()) accumulated.push_back('/');
      accumulated.append(component);
      if (auto found = s.path_lookup.find(PathKey{l, accumulated}); found != s.path_lookup.end()) {
        current = found->second;
        continue;
      }
      std::uint32_t id = next_id++;
      s.insert_dir(DirNode{id, accumulated, std::string(component), current, l, {}, 0, 0});
      current = id;
    }
    s.dir_files[current].add(r);
    s.library_files_map[l].add(r);
    out.dir_of_row[r] = current;
    s.stale = true;
  }
  for (auto& [id, files] : s.dir_files) {
    files.runOptimize();
    files.shrinkToFit();
    s.nodes[id].direct_file_count = saturate_u32(files.cardinality());
  }
  for (auto& [id, files] : s.library_files_map) files.runOptimize();
  // A fresh tree is sound, so subtree counts add up children first.
  if (const ScopeLayout* layout = s.layout()) {
    std::vector<std::uint64_t> total(layout->dir_id.size(), 0);
    for (std::uint32_t slot : layout->post_order) {
      DirNode& node = s.nodes.at(layout->dir_id[slot]);
      total[slot] += node.direct_file_count;
      node.subtree_file_count = saturate_u32(total[slot]);
      if (layout->parent[slot] != ScopeLayout::kNone) total[layout->parent[slot]] += total[slot];
    }
  } else {
    for (auto& [id, node] : s.nodes) {
      std::unordered_set<std::uint32_t> visited;
      node.subtree_file_count = saturate_u32(s.subtree_files_uncached(id, visited).cardinality());
    }
  }
  return out;
}

}  // namespace orvane::search_index
