#pragma once
// The common result of every changing command: what matched, changed, stayed,
// failed and was renamed. Verbs add their own keys to the object afterwards;
// the changing-command runner sets undo_available to the truth.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/cmd_error.h"

namespace orvane::cli {

struct FailedChange {
  std::string ref;  // "library:#<id>"
  std::string code;
  std::string message;
};

struct RenameEntry {
  std::string from;
  std::string to;
};

struct ChangeResult {
  std::vector<FailedChange> failed;
  std::vector<RenameEntry> renamed;
  std::uint64_t matched = 0;
  std::uint64_t changed = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t auto_detached = 0;
  bool dry_run = false;
};

SortedJson mutation_result_json(const ChangeResult& result);

}  // namespace orvane::cli
