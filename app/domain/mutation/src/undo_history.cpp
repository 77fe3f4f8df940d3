#include "domain_mutation/undo_history.h"

namespace orvane::domain::mutation {

void UndoHistory::set(std::vector<OpRecord> records, std::string description) {
  std::lock_guard lock(mutex_);
  step_.records = std::move(records);
  step_.undone = false;
  step_.description = std::move(description);
  ++step_.generation;
}

void UndoHistory::clear() {
  std::lock_guard lock(mutex_);
  step_.records.clear();
  step_.undone = false;
  step_.description.clear();
  ++step_.generation;
}

void UndoHistory::mark_undone(bool undone) {
  std::lock_guard lock(mutex_);
  step_.undone = undone;
  ++step_.generation;
}

bool UndoHistory::describe(std::uint64_t generation, std::string description) {
  std::lock_guard lock(mutex_);
  if (step_.generation != generation || step_.records.empty() || step_.undone) return false;
  step_.description = std::move(description);
  return true;
}

UndoHistory::Step UndoHistory::current() const {
  std::lock_guard lock(mutex_);
  return step_;
}

}  // namespace orvane::domain::mutation
