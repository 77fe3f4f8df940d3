#pragma once
// File-system paths (dropped, pasted, dragged) to library files. Paths are
// compared byte for byte after NFC: a Linux file system is case-sensitive, so
// there is no case-blind fall-back that could name a different file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/json_reader.h"

namespace orvane::domain::search {

struct ResolvedPaths {
  std::vector<std::pair<std::int32_t, std::int32_t>> matched;  // (library id, file id)
  std::uint32_t unmatched = 0;
  std::uint32_t skipped_by_limit = 0;
  bool truncated = false;
  bool outside = false;
  bool cancelled = false;  // resolution cannot be stopped: always false
};

// Receives {"done", "total"} records; delivery failures are the sink's to ignore.
using ResolveProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

// Relative paths looked up per statement.
inline constexpr std::size_t kLookupBatch = 900;
// File-system canonicalisations per call.
inline constexpr int kCanonicalBudget = 64;

// Resolves the paths in order to at most `max_candidates` distinct library
// files, expanding folders to the files below them. Errors: the database
// error's display text (nothing partial is returned). Blocking.
Result<ResolvedPaths, std::string> resolve_paths(infra::database::Db& db,
                                                 const std::vector<std::string>& paths,
                                                 std::uint32_t max_candidates,
                                                 const ResolveProgress& progress);

// The reply keys of a resolution, in order: matched, unmatched, skippedByLimit,
// truncated, outside, cancelled.
void write_resolved_paths(OrderedJson& out, const ResolvedPaths& resolved);

}  // namespace orvane::domain::search
