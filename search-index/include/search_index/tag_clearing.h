#pragma once
// Taking every tag off sounds in the live index after the catalogue lost
// their tag links, without a rebuild. Takes the rebuild guard shared (an
// edit) and the parts it needs in the index's lock order; none of the
// index's locks reach the caller. A sound the index does not hold is passed
// over.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "search_index/column_store.h"
#include "search_index/state.h"

namespace orvane::search_index {

// Answers how many rows lost their tags (every row of a sound held twice).
Result<std::uint32_t, std::string> clear_tag_links(SearchIndexState& index, const std::vector<FileKey>& keys);

}  // namespace orvane::search_index
