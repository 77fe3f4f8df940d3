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

enum class SoundChangeKind { RemoveTags, AddTags, Rating };
std::string_view log_name(SoundChangeKind kind);

struct SoundUpdateOutcome {
  SoundChangeKind kind;
  std::vector<std::uint32_t> failed_library_ids;
};

// One {"code","library","message"} per library that failed a step of `kind`.
std::vector<SortedJson> failed_libraries_of_kind(const std::vector<SoundUpdateOutcome>& outcomes, SoundChangeKind kind,
                                                 const std::map<std::uint32_t, std::string>& names);

}  // namespace orvane::cli
