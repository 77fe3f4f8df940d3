#pragma once
// Reading the live index's tag tree with the rows' columns, and editing it in
// place, from outside this library without holding its locks: each call takes
// the part mutexes it needs in the index's lock order, runs the caller's work
// on the parts, and lets go before it answers. The work must not call back
// into the index. The tag tree alone is read with `read_tag_tree`.
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "search_index/column_store.h"
#include "search_index/live_reads.h"
#include "search_index/state.h"
#include "search_index/tag_index.h"

namespace orvane::search_index {

namespace tag_tree_detail {

template <typename R, typename F, typename... Parts>
Result<R, std::string> run(F&& f, Parts&... parts) {
  if constexpr (std::is_void_v<R>) {
    std::forward<F>(f)(parts...);
    return {};
  } else {
    return std::forward<F>(f)(parts...);
  }
}

}  // namespace tag_tree_detail

// Runs `f(const ColumnStore&, const TagIndex&)`: the tag tree with the rows'
// columns, for counts that leave some rows out.
template <typename F>
auto read_rows_and_tag_tree(IndexAccess& access, F&& f)
    -> Result<std::invoke_result_t<F, const ColumnStore&, const TagIndex&>, std::string> {
  using R = std::invoke_result_t<F, const ColumnStore&, const TagIndex&>;
  auto store = lock_internal(access.parts().column_store);
  ORVANE_TRY(store);
  auto tags = lock_internal(access.parts().tag_index);
  ORVANE_TRY(tags);
  const ColumnStore& columns = **store;
  const TagIndex& tree = **tags;
  return tag_tree_detail::run<R>(std::forward<F>(f), columns, tree);
}

// Runs `f(TagIndex&)` as an in-place edit of the live index: the edit epoch
// moves, so a build running meanwhile is not swapped in over the change.
template <typename F>
auto edit_tag_tree(SearchIndexState& index, F&& f)
    -> Result<std::invoke_result_t<F, TagIndex&>, std::string> {
  using R = std::invoke_result_t<F, TagIndex&>;
  auto access = index.edit();
  ORVANE_TRY(access);
  auto tags = lock_internal(access->parts().tag_index);
  ORVANE_TRY(tags);
  TagIndex& tree = **tags;
  return tag_tree_detail::run<R>(std::forward<F>(f), tree);
}

}  // namespace orvane::search_index
