#pragma once
// The order a sort of the Scratch tab gives its items.
#include <cstdint>
#include <vector>

#include "domain_organize/organize_host.h"

namespace orvane::domain::organize {

// The item ids in the order of their sort values: numbers by value, texts in
// natural order ("Take 2" before "Take 10"), every number before every text.
// An item without a value (no number, empty text) comes last in both
// directions; items of equal value keep their current order.
std::vector<std::uint64_t> scratch_sort_order(const std::vector<ScratchItem>& items,
                                              bool descending);

}  // namespace orvane::domain::organize
