#pragma once
// Nested listings of folders and the entries filed in them (organising folders
// with their libraries, collection folders with their collections), and the
// reverse for flat output formats.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::search_index {

using TreeJson = nlohmann::ordered_json;

struct TreeEntry {
  std::uint32_t id = 0;  // unique within its list
  std::optional<std::uint32_t> parent;  // the folder it is filed in; none at the top
  std::string name;  // used for paths
  TreeJson object;  // the entry as printed
};

// Strict "less than" over two entries; the sorts are stable.
using TreeEntryLess = std::function<bool(const TreeEntry&, const TreeEntry&)>;

// The top level of the nested listing. Every folder object gets "children":
// its subfolders, then its leaves, each in comparator order; with `with_paths`
// every object also gets "path" (names joined with "/"). Entries whose parent
// is missing go to the top; folders caught in a parent cycle are listed once,
// after the rest of the top level. Pure; any thread.
std::vector<TreeJson> nest_tree(const std::vector<TreeEntry>& folders,
                                const std::vector<TreeEntry>& leaves, bool with_paths,
                                const TreeEntryLess& less);

// Appends every object of a nested listing to `out` in pre-order, without
// "children". A value that is not an object becomes an empty object.
void flatten_tree(const std::vector<TreeJson>& values, std::vector<TreeJson>& out);

}  // namespace orvane::search_index
