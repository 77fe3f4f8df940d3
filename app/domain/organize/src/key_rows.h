#pragma once
// The index row of each item key without hashing every row of the index:
// one pass over the library column finds each library's blocks of rows
// (file ids ascend inside a block), then each key is a binary search.
#include <cstdint>
#include <optional>
#include <vector>

#include "domain_organize/organize_codes.h"
#include "search_index/column_store.h"

namespace orvane::domain::organize {

// One entry per key, in key order; none where the index lacks the sound.
std::vector<std::optional<std::uint32_t>> rows_of_keys(const search_index::ColumnStore& store,
                                                       const std::vector<ItemKey>& keys);

}  // namespace orvane::domain::organize
