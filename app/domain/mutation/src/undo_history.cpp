/*
 * Holds a single undo step behind a mutex, together with a generation number that rises whenever
 * the step is set, cleared, undone or redone. A caller reads the step, does its work unlocked and
 * passes the generation back, so a result for a replaced step is refused.
 */
#include "domain_mutation/undo_history.h"

namespace orvane::domain::mutation {

void UndoHistory::set(std::vector<OpRecord> records, std::string description) {
  std::lock_guard lock(mutex_);
  ++step_.generation;
  step_.records = std::move(records);
  step_.exists = true;
  step_.undone = false;
  step_.description = std::move(description);
}

void UndoHistory::clear() {
  std::lock_guard lock(mutex_);
  ++step_.generation;
  step_.records.clear();
  step_.exists = false;
  step_.undone = false;
  step_.description.clear();
}

bool UndoHistory::mark(std::uint64_t generation, std::vector<OpRecord> records, bool undone) {
  std::lock_guard lock(mutex_);
  // Also refuses a step already in the wanted state, so the same undo cannot be marked twice.
  if (step_.generation != generation || !step_.exists || step_.undone == undone) return false;
  step_.records = std::move(records);
  step_.undone = undone;
  ++step_.generation;
  return true;
}

bool UndoHistory::mark_undone(std::uint64_t generation, std::vector<OpRecord> records) {
  return mark(generation, std::move(records), true);
}

bool UndoHistory::mark_redone(std::uint64_t generation, std::vector<OpRecord> records) {
  return mark(generation, std::move(records), false);
}

bool UndoHistory::describe(std::uint64_t generation, std::string description) {
  std::lock_guard lock(mutex_);
  // Changing the text leaves the generation alone, so callers holding it stay valid.
  if (step_.generation != generation || step_.records.empty() || step_.undone) return false;
  step_.description = std::move(description);
  return true;
}

UndoHistory::Step UndoHistory::current() const {
  std::lock_guard lock(mutex_);
  return step_;
}

std::optional<std::uint64_t> UndoHistory::standing_generation() const {
  std::lock_guard lock(mutex_);
  if (!step_.exists || step_.undone) return std::nullopt;
  return step_.generation;
}

}  // namespace orvane::domain::mutation
