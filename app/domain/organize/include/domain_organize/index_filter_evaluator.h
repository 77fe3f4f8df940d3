#pragma once
// The filters of item ops evaluated on the search index that the organize
// run holds: condition rows in the smart-rule grammar, official UCS tags, and
// what a stored smart collection's rule selects now. Reads only; works under
// the access the run already holds (the rebuild guard is never taken twice).
#include <cstdint>
#include <functional>

#include "database/db.h"
#include "domain_organize/organize_plan.h"
#include "search_index/state.h"

namespace orvane::domain::organize {

class IndexFilterEvaluator final : public ItemFilterEvaluator {
 public:
  // `now_ms`: milliseconds since 1970, against which relative days resolve.
  IndexFilterEvaluator(infra::database::Db& db, search_index::IndexAccess& access,
                       std::function<std::int64_t()> now_ms);

  Result<std::vector<ItemKey>, OrganizeErrorCode> matching(const std::vector<ItemKey>& candidates,
                                                           const ItemFilter& filter) override;
  // A rule scoped to folders is refused as evaluation_unavailable rather than
  // answered without its scope.
  Result<std::vector<ItemKey>, OrganizeErrorCode> smart_items(std::int32_t list_id, const ItemFilter& filter) override;
  Result<std::optional<std::string>, OrganizeErrorCode> saved_rule(std::int32_t list_id) override;

 private:
  Result<std::vector<ItemKey>, OrganizeErrorCode> evaluate(const std::vector<ItemKey>* candidates,
                                                           const search_index::IndexQuery* base,
                                                           const ItemFilter& filter);

  infra::database::Db& db_;
  search_index::IndexAccess& access_;
  std::function<std::int64_t()> now_ms_;
};

}  // namespace orvane::domain::organize
