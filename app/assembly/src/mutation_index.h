#pragma once
// The search index operations the library mutation worker runs, on the live index.
#include <memory>

#include "scan/library_mutation.h"
#include "search_index_ops.h"

namespace orvane::assembly {

// The worker's passes count in the live index's active-rebuild counter.
std::unique_ptr<infra::scan::MutationIndex> make_mutation_index(std::shared_ptr<SearchIndexOps> ops);

}  // namespace orvane::assembly
