/*
 * Builds a function that sorts collection members by a field of the search index: it turns the
 * sort key into an index field, opens the index for reading and returns the keys in order.
 */
#include "cli_tree/member_sort.h"

#include "domain_organize/item_sort.h"

namespace orvane::cli::tree {

// The sorter keeps a reference to the index, so the index must outlive it.
MemberSorter index_member_sorter(search_index::SearchIndexState& index) {
  return [&index](const std::vector<ItemKey>& members, const SortItems& by) -> Result<std::vector<ItemKey>, CmdError> {
    namespace organize = domain::organize;
    const auto key = organize::parse_organize_sort_key(by.key);
    const auto field = key ? organize::index_field(*key) : std::nullopt;
    // Covers both an unknown key and a known key that has no index field.
    if (!field) return unexpected(tree_read_error("no index order for the sort key " + by.key));
    std::vector<organize::ItemKey> keys;
    keys.reserve(members.size());
    for (const ItemKey& m : members) keys.push_back({static_cast<std::int32_t>(m.first), m.second});
    auto access = index.read();
    if (!access) return unexpected(tree_read_error(access.error()));
    auto sorted = organize::keys_by_field(*access, keys, *field, by.descending);
    if (!sorted) return unexpected(tree_read_error(sorted.error()));
    return std::move(*sorted);
  };
}

}  // namespace orvane::cli::tree
