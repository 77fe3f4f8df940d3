#pragma once
// The single undo step in memory, shared by the command line and MCP: the
// records of the last journalled change, whether it was undone, and a
// generation that moves on with every change of the step.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "domain_mutation/op_record.h"

namespace orvane::domain::mutation {

class UndoHistory {
 public:
  struct Step {
    std::vector<OpRecord> records;
    bool undone = false;
    std::string description;
    std::uint64_t generation = 0;
  };

  void set(std::vector<OpRecord> records, std::string description = {});
  void clear();
  void mark_undone(bool undone);
  // Replaces the description of the step recorded at `generation`, when it is
  // still the current step and not undone. False when it moved on meanwhile.
  bool describe(std::uint64_t generation, std::string description);
  // A copy of the step (empty records when there is none).
  Step current() const;

 private:
  mutable std::mutex mutex_;
  Step step_;
};

}  // namespace orvane::domain::mutation
