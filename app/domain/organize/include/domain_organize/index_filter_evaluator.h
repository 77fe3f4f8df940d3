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
  // `access` is held on `state` by the caller for the evaluator's life.
  // `now_ms`: milliseconds since 1970, against which relative days resolve.
  IndexFilterEvaluator(infra::database::Db& db, search_index::SearchIndexState& state,
                       search_index::IndexAccess& access, std::function<std::int64_t()> now_ms);

  Result<std::vector<ItemKey>, OrganizeErrorCode> matching(const std::vector<ItemKey>& candidates,
                                                           const ItemFilter& filter) override;
  // What the stored rule selects now, by the one evaluation of every face; a
  // rule that cannot be read or names something gone is evaluation_unavailable.
  Result<std::vector<ItemKey>, OrganizeErrorCode> smart_items(std::int32_t list_id, const ItemFilter& filter) override;
  Result<std::optional<std::string>, OrganizeErrorCode> saved_rule(std::int32_t list_id) override;
  std::vector<search::UnreadLibrary> unreadable_libraries() override;
  std::optional<search::SmartOutcomeKind> unselecting_rule() const override { return unselecting_; }
  Result<std::vector<std::string>, OrganizeErrorCode> ucs_tags_on_no_sound(const ItemFilter& filter) override;
  std::optional<std::string> unknown_ucs_tag() const override { return unknown_ucs_tag_; }

 private:
  Result<std::vector<ItemKey>, OrganizeErrorCode> evaluate(const std::vector<ItemKey>& candidates,
                                                           const ItemFilter& filter);

  infra::database::Db& db_;
  search_index::SearchIndexState& state_;
  search_index::IndexAccess& access_;
  std::function<std::int64_t()> now_ms_;
  std::optional<search::SmartOutcomeKind> unselecting_;
  std::optional<std::string> unknown_ucs_tag_;
};

}  // namespace orvane::domain::organize
