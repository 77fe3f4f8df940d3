// Flat folder and leaf lists into nested JSON and back.
#include "search_index/tree_listing.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace orvane::search_index {
namespace {

// Holds pointers into the caller's two vectors, so both must outlive it. The visited set is never
// reset, so an instance serves one run.
class Nester {
 public:
  Nester(const std::vector<TreeEntry>& folders, const std::vector<TreeEntry>& leaves,
         bool with_paths, const TreeEntryLess& less)
      : folders_(sorted(folders, less)), leaves_(sorted(leaves, less)), with_paths_(with_paths) {
    // Every folder id must be in before the first group_of call: a child sorted ahead of its
    // parent would otherwise be grouped at the top.
    for (const TreeEntry* f : folders_) folder_ids_.insert(f->id);
    // Children grouped by parent once, in sorted order, so each level is one lookup.
    for (const TreeEntry* f : folders_) group_of(f->parent, folder_groups_).push_back(f);
    for (const TreeEntry* l : leaves_) group_of(l->parent, leaf_groups_).push_back(l);
  }

  std::vector<TreeJson> run() {
    std::vector<TreeJson> top = nest_children(std::nullopt, "");
    // What is left hangs in a parent cycle (or below one).
    for (const TreeEntry* f : folders_) {
      // With folder 1 under 2 and 2 under 1, neither is reached from the top. The one sorted first
      // is put at the top with the other inside it, and the visited check ends the loop there.
      if (!visited_.contains(f->id)) top.push_back(nest_folder(*f, ""));
    }
    return top;
  }

 private:
  using Group = std::vector<const TreeEntry*>;
  // Wider than any 32-bit folder id, so the top group never shares a key with a folder.
  static constexpr std::uint64_t kTop = ~std::uint64_t{0};

  static std::vector<const TreeEntry*> sorted(const std::vector<TreeEntry>& entries,
                                              const TreeEntryLess& less) {
    std::vector<const TreeEntry*> out;
    out.reserve(entries.size());
    for (const auto& e : entries) out.push_back(&e);
    // Entries that compare equal keep their input order.
    std::stable_sort(out.begin(), out.end(),
                     [&](const TreeEntry* a, const TreeEntry* b) { return less(*a, *b); });
    return out;
  }

  // A parent that is not a folder counts as the top.
  Group& group_of(const std::optional<std::uint32_t>& parent,
                  std::unordered_map<std::uint64_t, Group>& groups) {
    const bool known = parent && folder_ids_.contains(*parent);
    return groups[known ? std::uint64_t{*parent} : kTop];
  }

  static std::string join(const std::string& parent_path, const std::string& name) {
    // An empty parent path adds no slash, so "a" at the top stays "a" and its child "b" becomes
    // "a/b".
    return parent_path.empty() ? name : parent_path + "/" + name;
  }

  void attach_path(TreeJson& value, const std::string& path) const {
    if (with_paths_ && value.is_object()) value["path"] = path;
  }

  std::vector<TreeJson> nest_children(std::optional<std::uint32_t> parent,
                                      const std::string& parent_path) {
    std::vector<TreeJson> out;
    const std::uint64_t key = parent ? std::uint64_t{*parent} : kTop;
    if (auto it = folder_groups_.find(key); it != folder_groups_.end()) {
      for (const TreeEntry* f : it->second) {
        // Checked again for each sibling, as an earlier one may carry the same id; only the first
        // folder of an id is nested.
        if (!visited_.contains(f->id)) out.push_back(nest_folder(*f, parent_path));
      }
    }
    // Leaves follow all the subfolders of their level, whatever their sort order.
    if (auto it = leaf_groups_.find(key); it != leaf_groups_.end()) {
      for (const TreeEntry* l : it->second) {
        TreeJson value = l->object;
        attach_path(value, join(parent_path, l->name));
        out.push_back(std::move(value));
      }
    }
    return out;
  }

  TreeJson nest_folder(const TreeEntry& folder, const std::string& parent_path) {
    // Marked before descending: a folder that is its own parent would otherwise recurse without
    // end.
    visited_.insert(folder.id);
    const std::string path = join(parent_path, folder.name);
    std::vector<TreeJson> children = nest_children(folder.id, path);
    TreeJson value = folder.object;
    attach_path(value, path);
    // A value that is not an object cannot hold children; those nested above are dropped with it,
    // and being marked visited they do not reappear at the top.
    if (!value.is_object()) return value;
    TreeJson array = TreeJson::array();
    for (auto& child : children) array.push_back(std::move(child));
    // Replaces any "children" the object already had; a folder without children gets an empty
    // array.
    value["children"] = std::move(array);
    return value;
  }

  std::vector<const TreeEntry*> folders_;
  std::vector<const TreeEntry*> leaves_;
  bool with_paths_;
  std::unordered_set<std::uint32_t> folder_ids_;
  std::unordered_set<std::uint32_t> visited_;
  std::unordered_map<std::uint64_t, Group> folder_groups_;
  std::unordered_map<std::uint64_t, Group> leaf_groups_;
};

}  // namespace

std::vector<TreeJson> nest_tree(const std::vector<TreeEntry>& folders,
                                const std::vector<TreeEntry>& leaves, bool with_paths,
                                const TreeEntryLess& less) {
  return Nester(folders, leaves, with_paths, less).run();
}

// Appends to `out` in preorder, without clearing it: a folder comes before its contents. A value
// that is not an object becomes an empty object.
void flatten_tree(const std::vector<TreeJson>& values, std::vector<TreeJson>& out) {
  for (const TreeJson& value : values) {
    TreeJson flat = TreeJson::object();
    TreeJson children;
    if (value.is_object()) {
      flat = value;
      if (auto it = flat.find("children"); it != flat.end()) {
        children = std::move(*it);
        flat.erase("children");
      }
    }
    out.push_back(std::move(flat));
    // "children" that is not an array is already erased from the flat value and adds no entries.
    if (children.is_array()) {
      std::vector<TreeJson> nested(children.begin(), children.end());
      flatten_tree(nested, out);
    }
  }
}

}  // namespace orvane::search_index
