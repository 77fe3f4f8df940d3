#pragma once
// Ordering a collection's members by one sort key of the search index: the
// organize engine's sort of items and the command line's --sort-items share
// it, so both put members in the same order, ties and missing sounds alike.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_organize/organize_codes.h"
#include "domain_organize/organize_ops.h"
#include "search_index/search.h"
#include "search_index/state.h"

namespace orvane::domain::organize {

// The index field a key sorts by; none for random, which has no field.
std::optional<search_index::SortField> index_field(ItemSortKey key);

// The keys in the order of `field` on the index the caller holds (ties by
// file name, then index row); keys the index does not know keep their order
// after the others.
Result<std::vector<mutation::ItemKey>, std::string> keys_by_field(search_index::IndexAccess& access,
                                                                  const std::vector<ItemKey>& keys,
                                                                  search_index::SortField field, bool descending);

}  // namespace orvane::domain::organize
