#pragma once
// Reading the live index's tag tree (names, parents, lineage) for checks
// that need more than one look at it, under the tag tree's own lock; the
// lock never reaches the caller.
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "search_index/state.h"
#include "search_index/tag_index.h"

namespace orvane::search_index {

// `read(const TagIndex&)` with the tag tree locked, in the index the caller
// reads; its answer, which must not be void. Error "internal lock poisoned: {}".
template <typename Read>
auto read_tag_tree(IndexAccess& access, Read&& read)
    -> Result<std::invoke_result_t<Read, const TagIndex&>, std::string> {
  auto tags = lock_internal(access.parts().tag_index);
  if (!tags) return unexpected(tags.error());
  return std::forward<Read>(read)(static_cast<const TagIndex&>(**tags));
}

}  // namespace orvane::search_index
