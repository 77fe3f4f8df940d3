#pragma once
// What a list of journal records touched, for the change notifications the
// front-end receives after a change, an undo or a redo.
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

struct MutationEffects {
  std::vector<RatingChange> ratings;  // of every Ratings record, in record order
  bool tags = false;
  bool collections = false;
  bool libraries = false;
  bool watch = false;
};

struct MutationBroadcastPlan {
  // rating value -> the (library, file) pairs that now have it
  std::map<std::uint8_t, std::vector<std::pair<std::uint32_t, std::int64_t>>> ratings_by_value;
  std::uint64_t index_generation = 0;
  bool tags = false;
  bool collections = false;
  bool libraries = false;
  bool watch = false;
};

MutationEffects mutation_effects(const std::vector<OpRecord>& records);
// `use_old` lists each rated file under its old value (after an undo).
MutationBroadcastPlan broadcast_plan_from_effects(std::uint64_t index_generation, const MutationEffects& effects,
                                                  bool use_old);
MutationBroadcastPlan mutation_broadcast_plan(std::uint64_t index_generation, const std::vector<OpRecord>& records);
// One tree changed: "tag", "library" or "collection" (as `tree_of_kind` names them).
MutationBroadcastPlan tree_broadcast_plan(std::uint64_t index_generation, std::string_view tree);

}  // namespace orvane::domain::mutation
