#pragma once
// The last union of a collection folder that the folder list computed, kept
// so a re-sort of the same folder and the membership test reuse it while the
// search index keeps its generation. Managed from set-up; any thread.
#include <cstdint>
#include <memory>

#include "base/poisonable_mutex.h"
#include "domain_collections/collection_union.h"

namespace orvane::commands::collections {

class UnionSnapshot {
 public:
  using Union = std::shared_ptr<const domain::collections::UnionResult>;
  // The union of `folder_id` when it was computed on `generation`.
  Union find(std::uint32_t folder_id, std::uint64_t generation) {
    auto slot = slot_.lock_ignoring_poison();
    if (!slot->held || slot->folder_id != folder_id || slot->generation != generation) return nullptr;
    return slot->held;
  }
  void store(Union u, std::uint64_t generation, std::uint32_t folder_id) {
    auto slot = slot_.lock_ignoring_poison();
    *slot = Slot{std::move(u), generation, folder_id};
  }

 private:
  struct Slot {
    Union held;
    std::uint64_t generation = 0;
    std::uint32_t folder_id = 0;
  };
  PoisonableMutex<Slot> slot_;
};

}  // namespace orvane::commands::collections
