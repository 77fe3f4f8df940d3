#pragma once
// --sort-items over the live search index, by the organize engine's own
// ordering of collection items.
#include "cli_tree/collection_members.h"
#include "search_index/state.h"

namespace orvane::cli::tree {

// A sorter that reads `index` each time it runs; the index must outlive it.
// A key the index has no order for (random) or an unreadable index is the
// internal tree error.
MemberSorter index_member_sorter(search_index::SearchIndexState& index);

}  // namespace orvane::cli::tree
