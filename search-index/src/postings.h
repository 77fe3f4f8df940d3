#pragma once
// Trigram postings built on every core: chunks of ids extract their trigrams
// into lists split by shard, then each shard joins its lists in chunk order,
// so every list comes out ascending without a sort.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "search_index/row_set.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {

// `ids` ascend; `trigrams_of(i, out)` fills `out` with the distinct trigrams of
// ids[i] (called from several threads at once). The sets are run-optimised and
// shrunk to fit, ascending by trigram.
TrigramPostings build_postings(const std::vector<std::uint32_t>& ids,
                               const std::function<void(std::size_t, std::vector<Trigram>&)>& trigrams_of);


}  // namespace orvane::search_index
