#pragma once
// The single undo step in memory, shared by the command line and MCP: the
// records of the last journalled change, whether it was undone, and a
// generation that moves on with every change of the step, so an undo that
// worked on a copy can tell whether the step was replaced meanwhile.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

class UndoHistory {
 public:
  struct Step {
    std::vector<OpRecord> records;
    bool exists = false;  // a step with no records still exists (nothing changed)
    bool undone = false;
    std::string description;
    std::uint64_t generation = 0;
  };

  // Makes `records` the step, described by `description`.
  void set(std::vector<OpRecord> records, std::string description = {});
  void clear();
  // Mark the step undone / redone with the records really applied; refused
  // (false, nothing changed) unless the generation still is `generation` and
  // the step is in the opposite state.
  bool mark_undone(std::uint64_t generation, std::vector<OpRecord> records);
  bool mark_redone(std::uint64_t generation, std::vector<OpRecord> records);
  // Replaces the description of the step recorded at `generation`, when it is
  // still the current step and not undone. False when it moved on meanwhile.
  bool describe(std::uint64_t generation, std::string description);
  // A copy of the step (exists false when there is none).
  Step current() const;
  // The step's generation while there is a step not undone; none otherwise.
  // Without copying its records, which a large change holds by the thousand.
  std::optional<std::uint64_t> standing_generation() const;

 private:
  bool mark(std::uint64_t generation, std::vector<OpRecord> records, bool undone);

  mutable std::mutex mutex_;
  Step step_;
};

}  // namespace orvane::domain::mutation
