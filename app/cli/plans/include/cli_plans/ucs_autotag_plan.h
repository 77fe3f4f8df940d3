#pragma once
// update libraries --autotag-ucs: which libraries to tag from their sounds'
// UCS metadata, and, without writing, how many sounds carry a usable UCS
// value and how many tags the tagging would attach. A dry run replies the
// plan's result; a real run tags through the program's UCS auto-tagging and
// replies what it really did.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"
#include "domain_mutation/ucs_autotag.h"

namespace orvane::cli::plans {

inline constexpr std::uint64_t kAutotagUndoLimit = 100000;

struct AutotagLibrary {
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
};

struct UcsAutotagPlan {
  std::vector<AutotagLibrary> libraries;  // in the order first named
  std::uint64_t ucs_sounds = 0;
  std::uint64_t attached = 0;  // attachments the tagging would make
  SortedJson result;
};

// References: library:<name>, library:#<id>, libfolder:<name> (every library
// in it and below). Reads the core and library databases; writes nothing.
Result<UcsAutotagPlan, CmdError> plan_ucs_autotag(infra::database::Db& db, const std::vector<std::string>& refs,
                                                  bool dry_run);

// "libraries={} ucs_sounds={} attach={}"
std::string autotag_plan_log_line(const UcsAutotagPlan& plan);

struct AutotagReply {
  SortedJson result;
  std::optional<CmdError> error;  // partial (skipped libraries) or internal (index not rebuilt)
};
// The reply of a real run: what it did, the libraries it skipped, and when
// the search index could not be rebuilt afterwards, the warning that says so.
AutotagReply autotag_run_reply(const UcsAutotagPlan& plan, const domain::mutation::UcsAutotagOutcome& outcome,
                               bool index_rebuild_failed);

}  // namespace orvane::cli::plans
