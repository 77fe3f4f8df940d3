/*
 * Keeps each library's folder tree and answers which rows lie in or below a folder.
 * build_scope_index makes the tree from the rows' relative paths; insert_dir stores each folder,
 * links it to its parent and enters it in a hash table that finds a folder by library and path.
 * Sets of rows below a folder are gathered by walking the children at the first request and then
 * cached, as is the flat layout used for counting. Both hang on `stale`: insert_dir and from_parts
 * set it, and the next cached read drops both first. Those reads therefore change the object and
 * must not run side by side.
 */
#include "search_index/scope_index.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <deque>

namespace orvane::search_index {
namespace {

// The library id is mixed in so that the same path in two libraries, above all the empty path of
// their roots, does not start at the same hash.
std::size_t path_hash(std::uint32_t library_id, std::string_view path) {
  return std::hash<std::string_view>()(path) * 31 + library_id;
}

}  // namespace

// An open-addressing table: a slot holds a folder's id + 1, and 0 marks a free one. The size is a
// power of two, so that masking the hash gives a slot, and a taken slot sends the search on to the
// next.
void ScopeIndex::add_to_lookup(std::uint32_t id, std::uint32_t library_id, std::string_view path) {
  // Keeps the table at most half full, so each probe, here and in dir_id_for_path, ends at a free
  // slot. With 16 slots the ninth folder makes 18 > 16 and the table grows to 32.
  if ((lookup_used_ + 1) * 2 > lookup_.size()) {
    lookup_.assign(std::max<std::size_t>(16, lookup_.size() * 2), 0);
    lookup_used_ = 0;
    for (const DirNode& n : nodes.all()) {
      // The folder being added is already among the nodes, so the refill passes over it and it is
      // entered once, below.
      if (n.id != id) add_to_lookup(n.id, n.library_id, n.path);
    }
  }
  const std::size_t mask = lookup_.size() - 1;
  std::size_t at = path_hash(library_id, path) & mask;
  while (lookup_[at] != 0) {
    // The first folder of a (library, path) keeps it.
    if (const DirNode* n = nodes.find(lookup_[at] - 1);
        n && n->library_id == library_id && n->path == path) {
      return;
    }
    at = (at + 1) & mask;
  }
  lookup_[at] = id + 1;
  ++lookup_used_;
}

// Sized ahead so that the table does not grow while it is filled: 100 folders need 202 slots and
// get 256.
void ScopeIndex::rebuild_lookup() {
  std::size_t size = 16;
  while (size < nodes.size() * 2 + 2) size *= 2;
  lookup_.assign(size, 0);
  lookup_used_ = 0;
  for (const DirNode& n : nodes.all()) add_to_lookup(n.id, n.library_id, n.path);
}

// Stores the node and its strings but does not touch the lookup, the parent's children or `stale`;
// that is left to insert_dir and from_parts.
DirNode& ScopeIndex::put_dir(std::uint32_t id, std::string_view path, std::string_view name,
                             std::optional<std::uint32_t> parent, std::uint32_t library_id,
                             IdList children, std::uint32_t direct_file_count,
                             std::uint32_t subtree_file_count) {
  const FolderPath stored_path = pool_->store(path);
  // A folder's name is usually the end of its path: no second copy then.
  const bool name_ends_path =
      name.size() <= path.size() && path.substr(path.size() - name.size()) == name;
  // The name is cut from the stored copy, not from the caller's `path`, which may be gone after
  // the call: "a/b" with name "b" gives a view starting at byte 2 of the stored path.
  const FolderPath stored_name =
      name_ends_path ? FolderPath(stored_path.view().substr(path.size() - name.size()))
                     : pool_->store(name);
  return nodes.put(DirNode{id, library_id, parent, stored_path, stored_name, std::move(children),
                           direct_file_count, subtree_file_count});
}

// Puts an index together from ready parts. `folders` needs to bring just its nodes: the lookup is
// made here in one go, and whatever had been cached is dropped.
ScopeIndex ScopeIndex::from_parts(ScopeIndex folders,
                                  std::unordered_map<std::uint32_t, std::uint32_t> roots,
                                  DirFiles dir_files,
                                  std::unordered_map<std::uint32_t, RowSet> library_files) {
  ScopeIndex s = std::move(folders);
  s.nodes.shrink_to_fit();
  s.rebuild_lookup();
  s.library_roots = std::move(roots);
  s.dir_files = std::move(dir_files);
  s.library_files_map = std::move(library_files);
  s.subtree_cache.clear();
  s.layout_.reset();
  s.layout_checked_ = false;
  s.stale = true;
  return s;
}

// Parents must go in before their children: a folder whose parent is not yet known is stored and
// can be looked up, but no children list names it, so walks from above miss it. A folder without a
// parent becomes its library's root.
void ScopeIndex::insert_dir(std::uint32_t id, std::string_view path, std::string_view name,
                            std::optional<std::uint32_t> parent, std::uint32_t library_id) {
  const DirNode& n = put_dir(id, path, name, parent, library_id, {}, 0, 0);
  add_to_lookup(id, library_id, n.path);
  if (!parent) {
    library_roots[library_id] = id;
  } else if (DirNode* p = nodes.find(*parent)) {
    auto& children = p->children;
    // Inserting the same folder again does not list it twice, which make_layout would refuse as a
    // second parent.
    if (std::find(children.begin(), children.end(), id) == children.end()) children.push_back(id);
  }
  stale = true;
}

std::optional<std::uint32_t> ScopeIndex::dir_id_for_path(std::uint32_t library_id,
                                                         std::string_view path) const {
  // An empty table has no slots to mask: its size less one would wrap round and lead outside it.
  if (lookup_.empty()) return std::nullopt;
  const std::size_t mask = lookup_.size() - 1;
  // Different paths can share a slot, so library and path are compared at each step; the first
  // free slot proves the folder absent.
  for (std::size_t at = path_hash(library_id, path) & mask; lookup_[at] != 0; at = (at + 1) & mask) {
    const DirNode* n = nodes.find(lookup_[at] - 1);
    if (n && n->library_id == library_id && n->path == path) return n->id;
  }
  return std::nullopt;
}

const DirNode* ScopeIndex::dir_entry(std::uint32_t dir_id) const { return nodes.find(dir_id); }

std::vector<std::uint32_t> ScopeIndex::dir_ids() const {
  std::vector<std::uint32_t> ids;
  ids.reserve(nodes.size());
  for (const DirNode& n : nodes.all()) ids.push_back(n.id);
  return ids;
}

RowSet ScopeIndex::library_files(std::uint32_t library_id) const {
  auto it = library_files_map.find(library_id);
  return it == library_files_map.end() ? RowSet() : it->second;
}

// Unites the folder's own rows with those of the folders below it. `visited` is shared by the
// whole walk and starts empty: a folder reached by two ways is added once, and a cycle ends
// instead of recursing for ever.
RowSet ScopeIndex::subtree_files_uncached(std::uint32_t d,
                                          std::unordered_set<std::uint32_t>& visited) const {
  if (!visited.insert(d).second) return {};
  RowSet out = dir_files.rows(d);
  if (const DirNode* node = nodes.find(d)) {
    for (auto child : node->children) out |= subtree_files_uncached(child, visited);
  }
  return out;
}

// Both caches come from the same children lists and rows, so they are dropped together. Each
// function that reads either one calls this first.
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
  l.dir_id = s.dir_ids();  // ascending
  const std::size_t n = l.dir_id.size();
  // Folder ids count from 0, so slot and id are usually the same.
  auto slot_of = [&](std::uint32_t id) -> std::uint32_t {
    // Holds when the ids run without gaps. With ids 0, 2, 5, id 2 finds 5 in slot 2, fails here,
    // and the search below gives slot 1.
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
    // A root in slot 0 with children in slots 1 and 2 gives first_child 0, 2, 2, 2: slot 0 owns
    // entries 0 to 2, the others none.
    first_child[slot] = static_cast<std::uint32_t>(child_slots.size());
    for (std::uint32_t child : s.nodes.all()[slot].children) {
      const std::uint32_t c = slot_of(child);
      // Refuses a child that is unknown, is its own parent or already has one; summing would lose
      // or double its rows.
      if (c == kNone || c == slot || l.parent[c] != kNone) return nullptr;
      l.parent[c] = slot;
      child_slots.push_back(c);
    }
  }
  first_child[n] = static_cast<std::uint32_t>(child_slots.size());
  // Post-order from the roots; a cycle has no root and leaves slots unvisited.
  l.post_order.reserve(n);
  // A stack of its own rather than recursion, so that deeply nested folders do not use up the
  // thread's stack.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // (slot, next child index)
  for (std::uint32_t root = 0; root < n; ++root) {
    if (l.parent[root] != kNone) continue;
    stack.emplace_back(root, first_child[root]);
    while (!stack.empty()) {
      auto& [slot, next] = stack.back();
      if (next < first_child[slot + 1]) {
        // The child is copied out and `next` moved on before the push: emplace_back may move the
        // stack's storage, after which `slot` and `next` would dangle.
        const std::uint32_t child = child_slots[next++];
        stack.emplace_back(child, first_child[child]);
      } else {
        // A folder is added once its children are done, so a loop over post_order finds their
        // totals complete.
        l.post_order.push_back(slot);
        stack.pop_back();
      }
    }
  }
  // Folders 3 and 4 that list each other both have a parent, so no root leads to them and the
  // order comes out short.
  if (l.post_order.size() != n) return nullptr;
  std::size_t rows = 0;
  // A first pass finds the highest row, to size row_slot; rows of folders without a node are
  // passed over in both.
  s.dir_files.for_each_row([&](std::uint32_t id, std::uint32_t r) {
    if (slot_of(id) != kNone) rows = std::max(rows, std::size_t{r} + 1);
  });
  l.row_slot.assign(rows, kNone);
  bool twice = false;
  s.dir_files.for_each_row([&](std::uint32_t id, std::uint32_t r) {
    const std::uint32_t slot = slot_of(id);
    if (slot == kNone) return;  // never part of a subtree walk
    // The visit goes on to the end even after a clash, and the layout is refused afterwards.
    twice |= l.row_slot[r] != kNone;
    l.row_slot[r] = slot;
  });
  if (twice) return nullptr;
  return out;
}

}  // namespace

const ScopeLayout* ScopeIndex::layout() {
  reset_cache_if_stale();
  // A refused layout is null too, so a flag of its own records that the check was made; otherwise
  // an unsound tree would be checked again at each call.
  if (!layout_checked_) {
    layout_ = make_layout(*this);
    layout_checked_ = true;
  }
  return layout_.get();
}

// Caches the set of the folder asked for, not those of the folders passed on the way. The
// reference leads into the cache, which the next call after a change clears.
const RowSet& ScopeIndex::cached_subtree(std::uint32_t d) {
  reset_cache_if_stale();
  auto it = subtree_cache.find(d);
  if (it != subtree_cache.end()) return it->second;
  std::unordered_set<std::uint32_t> visited;
  return subtree_cache.emplace(d, subtree_files_uncached(d, visited)).first->second;
}

RowSet ScopeIndex::subtree_files(std::uint32_t d) { return cached_subtree(d); }

namespace {

// The folder part of a relative path with empty components dropped
// ("a//b/c.wav" -> "a/b"); a trailing "/" belongs to no component.
std::string_view folder_of(std::string_view p, std::string& scratch) {
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  std::string_view folder =
      (slash == std::string_view::npos || slash == 0) ? std::string_view{} : p.substr(0, slash);
  // A folder already spelled cleanly is returned as a view into `p`, without a copy. "a//c.wav"
  // gives "a/", which ends in a slash and so has to be cleaned.
  if (folder.empty() ||
      (folder.find("//") == std::string_view::npos && folder.front() != '/' && folder.back() != '/')) {
    return folder;
  }
  scratch.clear();
  std::size_t pos = 0;
  while (pos <= folder.size()) {
    auto next = folder.find('/', pos);
    if (next == std::string_view::npos) next = folder.size();
    if (next > pos) {
      if (!scratch.empty()) scratch.push_back('/');
      scratch.append(folder.substr(pos, next - pos));
    }
    pos = next + 1;
  }
  // This view leads into `scratch` and is overwritten by the next call that cleans; local_tree
  // tells such a result by its data pointer.
  return scratch;
}

// One library's folders numbered from 0 (its root) in order of first meeting.
struct LocalTree {
  std::vector<std::optional<std::uint32_t>> parent;
  // Views into the rows' paths or into `cleaned`, so the rows must outlive the tree.
  std::vector<std::string_view> path;
  std::vector<std::string_view> name;
  std::vector<std::uint32_t> folder_of_row;  // per row of the run
  // A deque because it does not move its strings as it grows or is itself moved: the views in
  // `path` and `name` would break if a short string, kept inside its own object, changed place.
  std::deque<std::string> cleaned;           // folders whose spelling was cleaned
};

LocalTree local_tree(const std::vector<ScopeRow>& rows, std::size_t begin, std::size_t end) {
  LocalTree t;
  t.parent.push_back(std::nullopt);
  t.path.emplace_back();
  t.name.emplace_back();
  t.folder_of_row.reserve(end - begin);
  std::unordered_map<std::string_view, std::uint32_t> id_of;
  std::string scratch;
  // The folder of the row before and its id: a folder's rows mostly follow
  // one another, and comparing with it spares hashing the path again.
  std::string_view last_folder;
  std::uint32_t last_id = 0;
  bool has_last = false;
  for (std::size_t i = begin; i < end; ++i) {
    std::string_view folder = folder_of(rows[i].relative_path, scratch);
    if (has_last && folder == last_folder) {
      t.folder_of_row.push_back(last_id);
      continue;
    }
    // A cleaned folder is copied out of `scratch`, since the tree, the map and last_folder all
    // keep views of it beyond this row.
    if (!folder.empty() && folder.data() == scratch.data()) folder = t.cleaned.emplace_back(scratch);
    // A file directly in the library has an empty folder, skips both lookups and stays at 0, the
    // root.
    std::uint32_t current = 0;
    // Most rows share their whole folder with an earlier row.
    if (auto whole = folder.empty() ? id_of.end() : id_of.find(folder); whole != id_of.end()) {
      current = whole->second;
    } else {
      std::size_t pos = 0;
      while (pos < folder.size()) {
        auto stop = folder.find('/', pos);
        if (stop == std::string_view::npos) stop = folder.size();
        const std::string_view prefix = folder.substr(0, stop);
        // The next number is the count of folders so far. "a/b" first makes "a" as 1 under 0 and
        // "a/b" as 2 under 1; a later "a/c" finds "a" and makes 3 under 1.
        auto [it, fresh] = id_of.try_emplace(prefix, static_cast<std::uint32_t>(t.parent.size()));
        if (fresh) {
          t.parent.push_back(current);
          t.path.push_back(prefix);
          t.name.push_back(folder.substr(pos, stop - pos));
        }
        current = it->second;
        pos = stop + 1;
      }
    }
    t.folder_of_row.push_back(current);
    last_folder = folder;
    last_id = current;
    has_last = true;
  }
  return t;
}

}  // namespace

BuiltScope build_scope_index(const std::vector<ScopeRow>& rows) {
  constexpr std::uint32_t kNone = ScopeLayout::kNone;
  BuiltScope out;
  ScopeIndex& s = out.index;
  std::uint32_t max_row = 0;
  for (const auto& row : rows) max_row = std::max(max_row, row.row);
  // Indexed by row number, not by position in `rows`; a number that no row carries stays at kNone.
  out.dir_of_row.assign(rows.empty() ? 0 : std::size_t{max_row} + 1, kNone);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (folder, row)
  pairs.reserve(rows.size());
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> library_rows;
  auto place_row = [&](const ScopeRow& row, std::uint32_t folder) {
    pairs.emplace_back(folder, row.row);
    library_rows[row.library_id].push_back(row.row);
    out.dir_of_row[row.row] = folder;
  };

  // Rows come library after library: then each library's tree is made on its
  // own core and the trees are numbered one after another, which gives the
  // same ids as meeting the folders in row order.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::unordered_set<std::uint32_t> seen;
  bool grouped = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i == 0 || rows[i].library_id != rows[i - 1].library_id) {
      // A library met again after another one breaks the grouping: 7, 7, 9 gives runs [0, 2) and
      // [2, 3), while 7, 9, 7 falls to the row by row way below.
      grouped = grouped && seen.insert(rows[i].library_id).second;
      runs.emplace_back(i, i);
    }
    runs.back().second = i + 1;
  }
  if (grouped) {
    std::vector<LocalTree> trees(runs.size());
    tbb::parallel_for(std::size_t{0}, runs.size(), [&](std::size_t k) {
      trees[k] = local_tree(rows, runs[k].first, runs[k].second);
    });
    std::size_t folders = 0;
    for (const auto& t : trees) folders += t.parent.size();
    // Nodes and lookup are sized for all the trees at once, so that insert_dir need not grow
    // either.
    s.nodes.all().reserve(folders);
    std::size_t slots = 16;
    while (slots < folders * 2 + 2) slots *= 2;
    s.lookup_.assign(slots, 0);
    s.lookup_used_ = 0;
    std::uint32_t next_id = 0;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      const LocalTree& t = trees[k];
      const std::uint32_t library = rows[runs[k].first].library_id;
      const std::uint32_t offset = next_id;
      // Local numbers are shifted by the folders before them: after a tree of 3, the next root is
      // 3 and its first folder 4, with parent 3. Parents have the lower local number, so
      // insert_dir finds them already in place.
      for (std::uint32_t f = 0; f < t.parent.size(); ++f) {
        s.insert_dir(offset + f, t.path[f], t.name[f],
                     t.parent[f] ? std::optional<std::uint32_t>(offset + *t.parent[f]) : std::nullopt,
                     library);
      }
      next_id += static_cast<std::uint32_t>(t.parent.size());
      for (std::size_t i = runs[k].first; i < runs[k].second; ++i) {
        place_row(rows[i], offset + t.folder_of_row[i - runs[k].first]);
      }
    }
  } else {
    std::uint32_t next_id = 0;
    std::string scratch;
    for (const auto& row : rows) {
      const std::uint32_t l = row.library_id;
      std::uint32_t current;
      if (auto root = s.library_roots.find(l); root != s.library_roots.end()) {
        current = root->second;
      } else {
        current = next_id++;
        s.insert_dir(current, "", "", std::nullopt, l);
      }
      // One scratch serves all rows here, because insert_dir stores its own copy of the path.
      const std::string_view folder = folder_of(row.relative_path, scratch);
      std::size_t pos = 0;
      while (pos < folder.size()) {
        auto end = folder.find('/', pos);
        if (end == std::string_view::npos) end = folder.size();
        const std::string_view prefix = folder.substr(0, end);
        if (auto found = s.dir_id_for_path(l, prefix)) {
          current = *found;
        } else {
          const std::uint32_t id = next_id++;
          s.insert_dir(id, prefix, folder.substr(pos, end - pos), current, l);
          current = id;
        }
        pos = end + 1;
      }
      place_row(row, current);
    }
  }
  s.dir_files = DirFiles::from_pairs(std::move(pairs));
  s.dir_files.for_each_row([&](std::uint32_t dir, std::uint32_t) {
    if (DirNode* node = s.nodes.find(dir)) ++node->direct_file_count;
  });
  for (auto& [library, list] : library_rows) {
    // Rows may arrive in any order; sorted, they reach the set in ascending order.
    std::sort(list.begin(), list.end());
    RowSet& set = s.library_files_map[library];
    set.addMany(list.size(), list.data());
    set.runOptimize();
    set.shrinkToFit();
  }
  s.nodes.shrink_to_fit();
  // The rows were assigned directly, without a call that marks the change, so it is marked here
  // before layout() is asked.
  s.stale = true;
  // A fresh tree is sound, so subtree counts add up children first.
  if (const ScopeLayout* layout = s.layout()) {
    std::vector<std::uint64_t> total(layout->dir_id.size(), 0);
    auto& all = s.nodes.all();
    for (std::uint32_t slot : layout->post_order) {
      DirNode& node = all[slot];
      // By now the children's totals are in. Sums are kept in 64 bits and cut to 32 only when
      // stored, so a capped child does not falsify its parents.
      total[slot] += node.direct_file_count;
      node.subtree_file_count = saturate_u32(total[slot]);
      if (layout->parent[slot] != ScopeLayout::kNone) total[layout->parent[slot]] += total[slot];
    }
  } else {
    for (DirNode& node : s.nodes.all()) {
      // Reached when the layout was refused, for instance because one row number was given in two
      // folders: uniting sets counts such a row once where adding would count it twice.
      std::unordered_set<std::uint32_t> visited;
      node.subtree_file_count = saturate_u32(s.subtree_files_uncached(node.id, visited).cardinality());
    }
  }
  return out;
}

}  // namespace orvane::search_index
