#pragma once
// What the builders do to a state beyond reading it: count active rebuilds,
// take the rebuild lock and the exclusive guard, install a new generation.
#include <optional>

#include "search_index/state.h"

namespace orvane::search_index {

struct StateInternals {
  // Counts an operation in active_rebuilds for its whole life.
  class ActiveRebuild {
   public:
    explicit ActiveRebuild(SearchIndexState& s) : s_(s) { ++s_.active_rebuilds_; }
    ~ActiveRebuild() { --s_.active_rebuilds_; }
    ActiveRebuild(const ActiveRebuild&) = delete;
    ActiveRebuild& operator=(const ActiveRebuild&) = delete;

   private:
    SearchIndexState& s_;
  };

  static Result<PoisonableMutex<int>::Guard, LockPoisoned> rebuild_lock(SearchIndexState& s) {
    return s.rebuild_lock_.lock();
  }
  // The exclusive rebuild guard; "rebuild guard poisoned (write): {}" when poisoned.
  static Result<PoisonableGate::Exclusive, std::string> exclusive(SearchIndexState& s);
  // Replaces the generation; the caller holds the exclusive guard.
  // Returns the previous generation, to be dropped after the guard is released.
  static std::shared_ptr<IndexParts> install(SearchIndexState& s, IndexData data,
                                             bool bump_generation);
  static std::shared_ptr<IndexParts> install_parts(SearchIndexState& s,
                                                   std::shared_ptr<IndexParts> parts,
                                                   bool bump_generation);
  static std::shared_ptr<IndexParts> take_parts(SearchIndexState& s) { return s.parts_; }
};

}  // namespace orvane::search_index
